// What each dialog does with a command, independent of any window: which
// commands end it, what it answers, and which texts it puts where.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "dialogs/dialog_obj.h"
#include "dialogs/setup_dialogs.h"

namespace satchel {
namespace {

// Packs the WPARAM of a command message: the control id in the low word and the notification code
// in the high word, so Command(11, msg::EditChange) is 11 | EditChange << 16.
MessageWParam Command(int id, int notification = 0) {
  return static_cast<MessageWParam>(id) | (static_cast<MessageWParam>(notification) << 16);
}

// Records the control texts a dialog sets.
template <class Dialog>
class Recording : public Dialog {
 public:
  using Dialog::Dialog;
  std::map<int, std::vector<std::string>> Texts;
  void SetItemText(int id, const std::string& text) override { Texts[id].push_back(text); }
  std::string Last(int id) { return Texts[id].empty() ? "<none>" : Texts[id].back(); }
};

// The expected DoCommand return value, and the Result it leaves behind, for one command.
struct CommandRow {
  MessageWParam wParam;
  bool handled;
  bool result;
};

template <class Dialog, class Make>
void CheckCommands(const char* name, Make make, const std::vector<CommandRow>& rows) {
  for (const CommandRow& row : rows) {
    // Each row gets a fresh dialog, so a Result set by one row cannot carry over into the next.
    Dialog dialog = make();
    EXPECT_EQ(dialog.DoCommand(msg::Command, row.wParam, 0), row.handled)
        << name << " command " << row.wParam;
    EXPECT_EQ(dialog.Result, row.result) << name << " command " << row.wParam;
  }
}

// Enter arrives as IDOK: only dialogs that give OK a meaning handle it.
TEST(DialogCommands, WhichCommandsEndWhichDialog) {
  // Base dialog: Cancel, No and Close end it with false; OK, an unknown id 9, and Cancel with a
  // non-zero notification are left unhandled.
  CheckCommands<TDialogObj>("base", [] { return TDialogObj(0, "X"); },
                            {{Command(IdOk), false, false},
                             {Command(IdCancel), true, false},
                             {Command(IdNo), true, false},
                             {Command(IdClose), true, false},
                             {Command(9), false, false},
                             {Command(IdCancel, 1), false, false}});
  // Only Yes answers true; any other closing command answers false, and Abort is not handled.
  CheckCommands<TConfirmDlg>("confirm", [] { return TConfirmDlg(0, "c", "t", "y", "n"); },
                             {{Command(IdOk), false, false},
                              {Command(IdYes), true, true},
                              {Command(IdNo), true, false},
                              {Command(IdCancel), true, false},
                              {Command(IdClose), true, false},
                              {Command(IdAbort), false, false}});
  // The license dialog also handles the focus notification from control 10, without ending on
  // true.
  CheckCommands<TLicenseDlg>("license", [] { return TLicenseDlg(0, "terms"); },
                             {{Command(IdOk), false, false},
                              {Command(IdYes), true, true},
                              {Command(IdNo), true, false},
                              {Command(IdCancel), true, false},
                              {Command(IdClose), true, false},
                              {Command(IdRetry), false, false},
                              {Command(10, msg::EditSetFocus), true, false}});
  // A message dialog handles every command, even id 42 with notification 5, and always answers
  // false.
  CheckCommands<TMessageDlg>("message", [] { return TMessageDlg(0, "c", "t", "OK"); },
                             {{Command(IdOk), true, false},
                              {Command(IdCancel), true, false},
                              {Command(42, 5), true, false}});
}

TEST(DialogCommands, ProgressCancelOnlyRaisesTheFlagAndOnlyWhenAllowed) {
  // With cancelling allowed, Cancel, Close and Abort only set Cancelled, after which SetProgress
  // answers false so the work can stop.
  for (MessageWParam id : {Command(IdCancel), Command(IdClose), Command(IdAbort)}) {
    Recording<TProgressDlg> dialog(0, "c", "t", "Cancel", true, nullptr);
    EXPECT_TRUE(dialog.DoCommand(msg::Command, id, 0));
    EXPECT_TRUE(dialog.Cancelled);
    EXPECT_FALSE(dialog.SetProgress(40));
  }
  Recording<TProgressDlg> fixed(0, "c", "t", "Cancel", false, nullptr);
  // With cancelling not allowed, the command is still handled (swallowed), so Esc neither closes
  // the dialog nor sets the flag.
  EXPECT_TRUE(fixed.DoCommand(msg::Command, Command(IdCancel), 0));  // Esc
  EXPECT_FALSE(fixed.Cancelled);
  EXPECT_TRUE(fixed.SetProgress(40));

  Recording<TProgressDlg> dialog(0, "c", "t", "Cancel", true, nullptr);
  EXPECT_FALSE(dialog.DoCommand(msg::Command, Command(IdOk), 0));
  EXPECT_FALSE(dialog.Cancelled);
  EXPECT_TRUE(dialog.SetProgress(40, "Copying b.txt"));
  EXPECT_EQ(dialog.Last(10), "Copying b.txt");
  EXPECT_TRUE(dialog.SetProgress(41));
  EXPECT_EQ(dialog.Last(10), "Copying b.txt");  // an empty text keeps the old one
}

TEST(DialogCommands, ProgressInitialisationFillsItsControls) {
  Recording<TProgressDlg> dialog(0, "Setup", "Extracting files", "Stop", false, nullptr);
  EXPECT_EQ(dialog.TemplateName, "DLG_PROGRESS");
  // Control 10 takes the text and control 2 the cancel caption; FinishProgress(true) then sets
  // Result to true.
  dialog.InitDialog(0, 0, 0, 0);
  EXPECT_EQ(dialog.Last(10), "Extracting files");
  EXPECT_EQ(dialog.Last(2), "Stop");
  dialog.FinishProgress(true);
  EXPECT_TRUE(dialog.Result);
}

// The typed text is what the edit holds, which cannot be typed here: the
// check sees an empty password.
TEST(DialogCommands, PasswordDialogKeepsAskingUntilTheCheckAccepts) {
  std::vector<std::string> seen;
  bool accept = false;
  Recording<TPasswordDlg> dialog(
      0, "Decrypting", "Password:", "Wrong password", [&](const std::string& typed) {
        seen.push_back(typed);
        return accept;
      },
      "Abbrechen", "Weiter");
  // Control ids: 10 is the prompt, 1 the OK button, 2 the cancel button, and 12 the error line,
  // which starts empty.
  dialog.InitDialog(0, 0, 0, 0);
  EXPECT_EQ(dialog.Last(10), "Password:");
  EXPECT_EQ(dialog.Last(1), "Weiter");
  EXPECT_EQ(dialog.Last(2), "Abbrechen");
  EXPECT_EQ(dialog.Last(12), "");

  // A rejected password is handled, so the dialog stays open with Result false and the
  // wrong-password text shown.
  EXPECT_TRUE(dialog.DoCommand(msg::Command, Command(IdOk), 0));
  EXPECT_FALSE(dialog.Result);
  EXPECT_EQ(dialog.Last(12), "Wrong password");

  // Typing in edit 11 (EditChange) clears the error line; a focus notification from that edit is
  // not handled.
  EXPECT_TRUE(dialog.DoCommand(msg::Command, Command(11, msg::EditChange), 0));
  EXPECT_EQ(dialog.Last(12), "");
  EXPECT_FALSE(dialog.DoCommand(msg::Command, Command(11, msg::EditSetFocus), 0));

  for (int attempt = 0; attempt < 5; ++attempt)
    EXPECT_TRUE(dialog.DoCommand(msg::Command, Command(IdOk), 0));
  EXPECT_FALSE(dialog.Result);
  accept = true;
  EXPECT_TRUE(dialog.DoCommand(msg::Command, Command(IdOk), 0));
  EXPECT_TRUE(dialog.Result);
  // 1 + 5 + 1 = 7 calls to the check, one for each OK.
  EXPECT_EQ(seen.size(), 7u);
}

TEST(DialogCommands, PasswordDialogCancelAnswersFalseWithoutACheck) {
  bool checked = false;
  Recording<TPasswordDlg> dialog(
      0, "c", "p", "w", [&](const std::string&) { return checked = true; }, "Cancel", "OK");
  EXPECT_TRUE(dialog.DoCommand(msg::Command, Command(IdCancel), 0));
  EXPECT_FALSE(dialog.Result);
  // Cancel ends the dialog without calling the check.
  EXPECT_FALSE(checked);
}

TEST(DialogCommands, ConfirmAndMessageFillTheirControls) {
  Recording<TConfirmDlg> confirm(0, "Welcome", "Install it?", "Ja", "Nein");
  confirm.InitDialog(0, 0, 0, 0);
  EXPECT_EQ(confirm.Last(10), "Install it?");
  EXPECT_EQ(confirm.Last(6), "Ja");
  EXPECT_EQ(confirm.Last(7), "Nein");
  // The caption goes to Caption, not to any control text.
  EXPECT_EQ(confirm.Caption, "Welcome");

  Recording<TMessageDlg> message(0, "Information", "Setup completed.", "Fertig");
  message.InitDialog(0, 0, 0, 0);
  EXPECT_EQ(message.Last(10), "Setup completed.");
  EXPECT_EQ(message.Last(1), "Fertig");
  EXPECT_EQ(message.TemplateName, "DLG_NOTIFY");

  Recording<TLicenseDlg> license(0, "line 1\r\nline 2");
  license.InitDialog(0, 0, 0, 0);
  EXPECT_EQ(license.Last(10), "line 1\r\nline 2");
  EXPECT_TRUE(license.Caption.empty());  // the template's own title stays
}

TEST(DialogCommands, NothingToShowAnswersFalse) {
  TConfirmDlg dialog(0, "c", "t", "y", "n");
  dialog.TemplateName.clear();
  // With no template name there is nothing to create, so Execute answers false.
  EXPECT_FALSE(dialog.Execute());
}

// Centring: rows of reference rectangle, window size and screen size.
TEST(CenterPosition, PlacesInsideTheScreen) {
  struct Row {
    ScreenRect reference;
    int32_t width, height;
    ScreenPoint expected;
  };
  const int32_t sw = 1024, sh = 740;
  // Worked rows: (1024 - 400) / 2 = 312 and (740 - 200) / 2 = 270; for a width of 401, (1024 -
  // 401) / 2 = 311.5 truncates to 311; in the edge row, 900 + (200 - 400) / 2 = 800, and 800 + 400
  // passes 1024, so x becomes 1024 - 400 = 624.
  const std::vector<Row> rows = {
      {{0, 0, sw, sh}, 400, 200, {312, 270}},           // on the screen
      {{0, 0, sw, sh}, 401, 201, {311, 269}},           // odd remainders truncate
      {{0, 0, sw, sh}, 2000, 1000, {0, 0}},             // larger than the screen
      {{100, 100, 300, 200}, 400, 200, {0, 50}},        // small reference: x < 0
      {{900, 600, 1100, 800}, 400, 300, {624, 440}},    // pushed back from the edges
      {{-500, -400, -100, -100}, 200, 100, {0, 0}},     // reference off screen
      {{200, 100, 601, 301}, 200, 100, {300, 150}},     // (401-200)/2 = 100
  };
  for (const Row& row : rows) {
    // The window is centred on the reference rectangle and then held inside the screen size passed
    // in; an off-screen or oversized result is clamped to 0.
    const ScreenPoint at = CenterPosition(row.reference, row.width, row.height, sw, sh);
    EXPECT_EQ(at.X, row.expected.X) << row.reference.Left << "," << row.reference.Top;
    EXPECT_EQ(at.Y, row.expected.Y) << row.reference.Left << "," << row.reference.Top;
  }
}

}  // namespace
}  // namespace satchel
