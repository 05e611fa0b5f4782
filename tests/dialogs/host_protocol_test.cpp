// The host-window protocol decisions, against a recording messenger that
// answers like a scripted host.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "diag/debug_log.h"
#include "dialogs/host_protocol.h"
#include "dialogs/setup_dialogs.h"
#include "stub/run_state.h"

namespace satchel {
namespace {

// The only handle ScriptedHost treats as a live window; 0x1234 is 4660 in decimal, as the log line
// shows.
constexpr WindowHandle kHost = 0x1234;

// One recorded message: Sent is true for Send and false for Post.
struct Call {
  bool Sent;
  uint8_t Code;
  MessageLParam LParam;
  bool operator==(const Call& o) const {
    return Sent == o.Sent && Code == o.Code && LParam == o.LParam;
  }
};

// Stands in for the real messenger through SetHostMessenger; it records calls only to a live
// kHost.
class ScriptedHost : public HostMessenger {
 public:
  bool Alive = true;
  std::map<uint8_t, MessageLParam> Answers;  // code -> answer to a sent message
  MessageLParam StopAt = -1;                 // progress position answered 1
  std::vector<Call> Calls;

  bool IsWindow(WindowHandle window) override { return Alive && window == kHost; }
  MessageLParam Send(WindowHandle window, uint8_t code, MessageLParam lParam) override {
    if (!IsWindow(window)) return 0;
    Calls.push_back({true, code, lParam});
    // Progress is answered 1 once lParam reaches StopAt, e.g. with StopAt 50, 25 gets 0 and 50
    // gets 1; the default of -1 never stops.
    if (code == HostProgress) return StopAt >= 0 && lParam >= StopAt ? 1 : 0;
    auto it = Answers.find(code);
    // A code with no scripted answer gets 0.
    return it == Answers.end() ? 0 : it->second;
  }
  void Post(WindowHandle window, uint8_t code, MessageLParam lParam) override {
    if (IsWindow(window)) Calls.push_back({false, code, lParam});
  }
};

class HostProtocolTest : public ::testing::Test {
 protected:
  // TearDown undoes both settings, so later tests see neither the script nor the host handle.
  void SetUp() override {
    SetHostMessenger(&host_);
    satchel::Run().HostWnd = kHost;
  }
  void TearDown() override {
    SetHostMessenger(nullptr);
    satchel::Run().HostWnd = 0;
  }
  ScriptedHost host_;
};

TEST_F(HostProtocolTest, MilestonesArePostedInOrder) {
  // Each milestone is posted, not sent, with lParam 0, in the order given.
  for (uint8_t code : {4, 5, 6, 7, 8, 10}) NotifyHost(code);
  const std::vector<Call> expected = {{false, 4, 0}, {false, 5, 0}, {false, 6, 0},
                                      {false, 7, 0}, {false, 8, 0}, {false, 10, 0}};
  EXPECT_EQ(host_.Calls, expected);
}

std::vector<std::string> g_logLines;
void KeepLogLine(const std::string& line) { g_logLines.push_back(line); }

TEST_F(HostProtocolTest, MilestonesToAGoneHostOnlyWriteTheLogLine) {
  g_logLines.clear();
  SetDebugLogSink(&KeepLogLine);
  // Two ways a host can be gone, a dead window and a zero handle: each writes one log line with
  // the handle in decimal and sends nothing.
  host_.Alive = false;
  NotifyHost(HostSetupEnd);
  satchel::Run().HostWnd = 0;
  NotifyHost(HostExtractBegin);
  SetDebugLogSink(nullptr);
  EXPECT_TRUE(host_.Calls.empty());
  const std::vector<std::string> expected = {
      "**** NotifyHost HostWnd problem HostWnd: 4660",
      "**** NotifyHost HostWnd problem HostWnd: 0"};
  EXPECT_EQ(g_logLines, expected);
}

// Each row: the host's answers to codes 2 and 3 and the decision; when the
// host owns the question the licence step answers without any dialog.
TEST_F(HostProtocolTest, LicenceQuestionFollowsTheHostsAnswers) {
  struct Row {
    MessageLParam owns, accepted;
    HostLicenseDecision decision;
    std::vector<Call> calls;
  };
  // Only an answer of exactly 1 to code 2 leads to code 3; then only 1 accepts, and any other
  // value (0, 2) rejects. Answers 0 or 2 to code 2 leave the question to the user.
  const std::vector<Row> rows = {
      {1, 1, HostLicenseDecision::Accepted, {{true, 2, 0}, {true, 3, 0}}},
      {1, 0, HostLicenseDecision::Rejected, {{true, 2, 0}, {true, 3, 0}}},
      {1, 2, HostLicenseDecision::Rejected, {{true, 2, 0}, {true, 3, 0}}},
      {0, 1, HostLicenseDecision::AskUser, {{true, 2, 0}}},
      {2, 1, HostLicenseDecision::AskUser, {{true, 2, 0}}},
  };
  for (const Row& row : rows) {
    host_.Calls.clear();
    host_.Answers = {{HostAskLicense, row.owns}, {HostLicenseAccepted, row.accepted}};
    EXPECT_EQ(AskHostLicense(kHost), row.decision) << row.owns << "/" << row.accepted;
    EXPECT_EQ(host_.Calls, row.calls) << row.owns << "/" << row.accepted;
    // AskUser rows are skipped because ShowLicenseDlg would then open a real dialog.
    if (row.decision == HostLicenseDecision::AskUser) continue;
    host_.Calls.clear();
    EXPECT_EQ(ShowLicenseDlg("terms"), row.decision == HostLicenseDecision::Accepted);
    EXPECT_EQ(host_.Calls, row.calls);
  }
}

// With a dead window or a zero handle nothing is sent, so the scripted answers are never read.
TEST_F(HostProtocolTest, GoneHostLeavesTheLicenceToTheDialog) {
  host_.Alive = false;
  host_.Answers = {{HostAskLicense, 1}, {HostLicenseAccepted, 1}};
  EXPECT_EQ(AskHostLicense(kHost), HostLicenseDecision::AskUser);
  EXPECT_EQ(AskHostLicense(0), HostLicenseDecision::AskUser);
}

// The work of a hosted progress dialog runs at once, without a window, and
// its reports go to the host: sent when the host asked for synchronous
// progress (and then able to stop the work), posted otherwise.
TEST_F(HostProtocolTest, HostedProgressReportsToTheHost) {
  struct Row {
    MessageLParam syncAnswer;
    MessageLParam stopAt;
    bool result;
    std::vector<Call> calls;
  };
  // Code 1 is always asked first. Only an answer of 1 makes reports sends (code 0 with the
  // position), so StopAt 50 halts the work and 100 is never reported; answers 0 or 2 make them
  // posts, which cannot stop it.
  const std::vector<Row> rows = {
      {1, -1, true, {{true, 1, 0}, {true, 0, 25}, {true, 0, 50}, {true, 0, 100}}},
      {1, 50, false, {{true, 1, 0}, {true, 0, 25}, {true, 0, 50}}},
      {0, 50, true, {{true, 1, 0}, {false, 0, 25}, {false, 0, 50}, {false, 0, 100}}},
      {2, 50, true, {{true, 1, 0}, {false, 0, 25}, {false, 0, 50}, {false, 0, 100}}},
  };
  for (const Row& row : rows) {
    host_.Calls.clear();
    host_.Answers = {{HostAskSynchronous, row.syncAnswer}};
    host_.StopAt = row.stopAt;
    bool workRan = false;
    TProgressDlg dialog(0, "Setup", "Copying", "Cancel", true, [&](TProgressDlg& progress) {
      workRan = true;
      for (int position : {25, 50, 100}) {
        if (!progress.SetProgress(position, "text never sent")) {
          progress.FinishProgress(false);
          return;
        }
      }
      progress.FinishProgress(true);
    });
    // Synchronous is already set before Execute, so the question was asked while the dialog was
    // being built.
    EXPECT_TRUE(dialog.Hosted());
    EXPECT_TRUE(dialog.TemplateName.empty());
    EXPECT_EQ(dialog.Synchronous, row.syncAnswer == 1);
    EXPECT_EQ(dialog.Execute(), row.result) << row.syncAnswer << "/" << row.stopAt;
    EXPECT_TRUE(workRan);
    EXPECT_EQ(host_.Calls, row.calls) << row.syncAnswer << "/" << row.stopAt;
  }
}

// With a dead host no question is sent, Synchronous stays false, and SetProgress still returns
// true.
TEST_F(HostProtocolTest, GoneHostIsNotAskedAndTheWorkStillRuns) {
  host_.Alive = false;
  bool workRan = false;
  TProgressDlg dialog(0, "Setup", "Copying", "Cancel", true, [&](TProgressDlg& progress) {
    workRan = progress.SetProgress(50);
    progress.FinishProgress(true);
  });
  EXPECT_FALSE(dialog.Synchronous);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_TRUE(workRan);
  EXPECT_TRUE(host_.Calls.empty());
}

TEST_F(HostProtocolTest, AHostedProgressRunsItsWorkOnce) {
  int runs = 0;
  TProgressDlg dialog(0, "Setup", "Copying", "Cancel", true, [&](TProgressDlg& progress) {
    ++runs;
    progress.FinishProgress(true);
  });
  EXPECT_TRUE(dialog.Execute());
  // A second Execute answers false and does not run the work again.
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace satchel
