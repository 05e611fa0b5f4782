// The dialog framework against real windows: the message pump, centring,
// host notices to a window of this thread, and dialogs built from the stub's
// own templates (needs a display; skipped without one).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>

#include "dialogs/dialog_obj.h"
#include "dialogs/host_protocol.h"
#include "dialogs/setup_dialogs.h"
#include "storage/errors.h"
#include "stub/run_state.h"

namespace satchel {
namespace {

// Casts an HWND to the framework's WindowHandle so that real windows can be passed to the
// framework's calls.
WindowHandle H(HWND window) { return reinterpret_cast<WindowHandle>(window); }

// Counts the WM_APP messages that CountingProc handles; tests reset it after draining the queue so
// only their own posts are counted.
int g_dispatched = 0;
// The value CountingProc returns to a sent WM_SETUP_NOTIFY carrying HostAskSynchronous, which lets
// a test script the host's reply.
LRESULT g_syncAnswer = 0;

// Window procedure of every PlainWindow: it counts WM_APP, answers the synchronous-progress
// question with g_syncAnswer, and passes everything else to DefWindowProcA.
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    ++g_dispatched;
    return 0;
  }
  if (message == WM_SETUP_NOTIFY && wParam == HostAskSynchronous) return g_syncAnswer;
  return DefWindowProcA(window, message, wParam, lParam);
}

// Owns one popup window of the test class; the destructor destroys it unless Destroy already has.
class PlainWindow {
 public:
  explicit PlainWindow(int width = 200, int height = 100) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &CountingProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "SatchelDialogTestWindow";
    // From the second PlainWindow on, the class already exists and registration fails; the result
    // is ignored and CreateWindowA uses the existing class.
    RegisterClassA(&windowClass);
    // WS_POPUP has no frame, so the window rectangle is exactly width by height, which the
    // centring test relies on.
    window_ = CreateWindowA("SatchelDialogTestWindow", "", WS_POPUP, 10, 10, width, height,
                            nullptr, nullptr, windowClass.hInstance, nullptr);
  }
  ~PlainWindow() {
    if (window_) DestroyWindow(window_);
  }
  HWND get() const { return window_; }
  void Destroy() {
    DestroyWindow(window_);
    // Cleared so that the destructor does not destroy the window a second time.
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
};

// Dispatches every pending message of this thread, so a test starts from an empty queue.
void DrainQueue() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

TEST(DialogFramework, ProcessOneMessageDispatchesAtMostOne) {
  PlainWindow window;
  ASSERT_TRUE(window.get());
  // Drained first, so that messages left by earlier tests are not the ones ProcessOneMessage
  // dispatches.
  DrainQueue();
  g_dispatched = 0;
  PostMessageA(window.get(), WM_APP, 0, 0);
  PostMessageA(window.get(), WM_APP, 0, 0);
  ProcessOneMessage();
  EXPECT_EQ(g_dispatched, 1);
  ProcessOneMessage();
  ProcessOneMessage();  // an empty queue: returns at once
  EXPECT_EQ(g_dispatched, 2);
}

TEST(DialogFramework, CenterWindowUsesTheFullScreenArea) {
  const int sw = GetSystemMetrics(SM_CXFULLSCREEN);
  const int sh = GetSystemMetrics(SM_CYFULLSCREEN);
  struct Row {
    int width, height;
  };
  // An even size, an odd size where halving rounds, and a window larger than the area itself.
  for (const Row& row : {Row{300, 200}, Row{301, 201}, Row{sw + 100, sh + 100}}) {
    PlainWindow window(row.width, row.height);
    ASSERT_TRUE(window.get());
    CenterWindow(0, H(window.get()));
    RECT rect{};
    GetWindowRect(window.get(), &rect);
    // The expected point comes from the same CenterPosition helper over the rectangle 0,0,sw,sh,
    // so the check is that CenterWindow, given a zero first argument, centres on that area.
    const ScreenPoint expected = CenterPosition({0, 0, sw, sh}, row.width, row.height, sw, sh);
    EXPECT_EQ(rect.left, expected.X) << row.width;
    EXPECT_EQ(rect.top, expected.Y) << row.width;
  }
}

TEST(DialogFramework, NotifyHostPostsToALiveHostWindowOnly) {
  PlainWindow host;
  ASSERT_TRUE(host.get());
  DrainQueue();
  // Points the shared run state at this window; it is reset to 0 at the end so later tests see no
  // stale handle.
  satchel::Run().HostWnd = H(host.get());
  NotifyHost(HostExtractBegin);
  NotifyHost(HostSetupEnd);
  MSG message;
  // The notices arrive in posting order; HostExtractBegin is carried as wParam 4 and HostSetupEnd
  // as 10, each with lParam 0.
  ASSERT_TRUE(PeekMessageA(&message, host.get(), WM_SETUP_NOTIFY, WM_SETUP_NOTIFY, PM_REMOVE));
  EXPECT_EQ(message.wParam, 4u);
  ASSERT_TRUE(PeekMessageA(&message, host.get(), WM_SETUP_NOTIFY, WM_SETUP_NOTIFY, PM_REMOVE));
  EXPECT_EQ(message.wParam, 10u);
  EXPECT_EQ(message.lParam, 0);

  // AskHostSynchronousProgress sends its question, so CountingProc's reply comes back at once on
  // this thread: 1 reads as yes and 0 as no.
  g_syncAnswer = 1;
  EXPECT_TRUE(AskHostSynchronousProgress(H(host.get())));
  g_syncAnswer = 0;
  EXPECT_FALSE(AskHostSynchronousProgress(H(host.get())));

  // HostWnd still holds the destroyed handle, so the next two calls test a host that is gone.
  host.Destroy();
  NotifyHost(HostSetupEnd);  // gone: only the log line
  EXPECT_FALSE(AskHostSynchronousProgress(satchel::Run().HostWnd));
  satchel::Run().HostWnd = 0;
}

TEST(DialogFramework, MissingTemplateAnswersFalseWithoutAWindow) {
  // This test program carries no templates.
  TConfirmDlg dialog(0, "c", "t", "y", "n");
  bool shown = false;
  dialog.OnShow = [&](TDialogObj&) { shown = true; };
  EXPECT_FALSE(dialog.Execute());
  EXPECT_FALSE(shown);
  EXPECT_FALSE(ShowMessageDlg("c", "t", "OK"));
  EXPECT_FALSE(ShowLicenseDlg("terms"));
}

// Dialogs from the stub's templates, loaded as a data module as a dialog
// library would be.
class StubTemplates : public ::testing::Test {
 protected:
  // The test is skipped when DISPLAY is unset or empty.
  void SetUp() override {
    char display[256] = {};
    if (!GetEnvironmentVariableA("DISPLAY", display, sizeof display))
      GTEST_SKIP() << "no display";
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string stub = path;
    // Strips the file name and goes one folder up, e.g. C:\b\tests\t.exe becomes
    // C:\b\tests\..\stub\app\satchel-stub.exe.
    stub = stub.substr(0, stub.find_last_of('\\')) + "\\..\\stub\\app\\satchel-stub.exe";
    library_ = LoadLibraryExA(stub.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!library_) GTEST_SKIP() << "no built stub at " << stub;
    // Dialog templates are taken from DialogModule, so setting it makes the framework use the
    // stub's resources.
    DialogModule = reinterpret_cast<ModuleHandle>(library_);
  }
  void TearDown() override {
    // DialogModule is pointed back at this program before the library is freed, so it never names
    // an unloaded module.
    DialogModule = OwnModule();
    if (library_) FreeLibrary(library_);
  }
  HMODULE library_ = nullptr;
};

TEST_F(StubTemplates, OnShowRunsOnceOnAVisibleTopmostDialogWithoutCloseBox) {
  TLicenseDlg dialog(0, "terms");
  int runs = 0;
  dialog.OnShow = [&](TDialogObj& sender) {
    ++runs;
    HWND window = reinterpret_cast<HWND>(sender.Handle);
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_SYSMENU);
    // Enter (IDOK) means nothing to the licence; the Yes behind it decides.
    PostMessageA(window, WM_KEYDOWN, VK_RETURN, 1);
    // The IDYES command is what makes Execute answer true.
    PostMessageA(window, WM_COMMAND, IDYES, 0);
  };
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(runs, 1);
  // The handle is zeroed once the dialog has closed.
  EXPECT_EQ(dialog.Handle, 0u);
  DrainQueue();  // the notice posted at hiding finds no dialog
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(dialog.Execute());  // one showing only
}

TEST_F(StubTemplates, AnErrorInsideTheDialogClosesItAndIsRaisedByExecute) {
  // The work reports once and then throws; the error must reach the caller of Execute, and no
  // window captioned Setup may remain.
  TProgressDlg dialog(0, "Setup", "Working", "Cancel", true, [](TProgressDlg& progress) {
    progress.SetProgress(10);
    throw EWriteError("disk full");
  });
  EXPECT_THROW(dialog.Execute(), EWriteError);
  EXPECT_EQ(FindWindowA(nullptr, "Setup"), nullptr);
}

TEST_F(StubTemplates, ProgressStartsAtThreeAndHonoursCancelAtTheNextReport) {
  int startPosition = -1;
  bool firstReport = false, secondReport = true;
  TProgressDlg dialog(0, "Setup", "Working", "Cancel", true, [&](TProgressDlg& progress) {
    HWND window = reinterpret_cast<HWND>(progress.Handle);
    // Item 104's position is read before any report, to see the starting value the dialog sets.
    startPosition = static_cast<int>(SendDlgItemMessageA(window, 104, PBM_GETPOS, 0, 0));
    firstReport = progress.SetProgress(20);
    PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 1);  // the user presses Esc
    // Pumps a few messages so that the Esc keystroke reaches the dialog and marks it cancelled.
    for (int i = 0; i < 5; ++i) ProcessOneMessage();
    EXPECT_TRUE(IsWindowVisible(window));  // Cancel does not close it
    // This report returns false because the cancel took effect since the previous one.
    secondReport = progress.SetProgress(40);
    progress.FinishProgress(false);
  });
  // Execute answers false because the work ended with FinishProgress(false).
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(startPosition, 3);
  EXPECT_TRUE(firstReport);
  EXPECT_FALSE(secondReport);
  EXPECT_TRUE(dialog.Cancelled);
}

}  // namespace
}  // namespace satchel
