/*
 * Drives real Win32 message boxes and window placement. A TBoxDriver thread polls for a dialog by
 * its caption, records the texts of its children and its extended style, and posts the answer,
 * while the main thread makes the blocking box call. Finish joins that thread, so it must run
 * after the box call returns and before the driver's fields are read. Each box test turns batch
 * mode off so a box is shown, and skips when no box was found.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "install/process_utils.h"
#include "stub/run_state.h"

namespace satchel {
namespace {

// EnumChildWindows callback: appends each child's text, cut to 511 characters, and a "|" to the
// std::string passed in param, so one find over the joined string checks a box's message;
// returning TRUE keeps the enumeration going.
BOOL CALLBACK CollectText(HWND child, LPARAM param) {
  char text[512] = {};
  GetWindowTextA(child, text, sizeof text);
  *reinterpret_cast<std::string*>(param) += std::string(text) + "|";
  return TRUE;
}

// Finds the box with the given caption from another thread, reads its texts
// and answers it with the given command. Without a display no box appears and
// the box call returns at once; `found` then stays false.
class TBoxDriver {
 public:
  // The thread starts in the member initialiser and captures this; members are built in
  // declaration order, so texts, style, found and done_ already exist when it first runs.
  TBoxDriver(const char* caption, WPARAM answer)
      : thread_([this, caption, answer] {
          while (!done_) {
            // "#32770" is the window class of dialog boxes, message boxes included; the caption
            // must match exactly.
            HWND box = FindWindowA("#32770", caption);
            if (box) {
              EnumChildWindows(box, CollectText, reinterpret_cast<LPARAM>(&texts));
              // Holds the extended style (GWL_EXSTYLE), despite the field's name.
              style = GetWindowLongA(box, GWL_EXSTYLE);
              found = true;
              // The answer id goes in wParam, so the box ends as if that button were pressed;
              // returning after one answer leaves any later box alone.
              PostMessageA(box, WM_COMMAND, answer, 0);
              return;
            }
            // Polls every 20 ms until a box appears or Finish sets done_.
            Sleep(20);
          }
        }) {}
  ~TBoxDriver() { Finish(); }
  // A second call, as from the destructor after a test's own call, finds the thread no longer
  // joinable and only sets done_ again.
  void Finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::string texts;
  LONG style = 0;
  bool found = false;

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(MessageBoxWin, ConfirmationAnswersYes) {
  satchel::Run().RunInBatchMode = false;
  TBoxDriver driver("Confirmation", IDYES);
  // The literal holds a backslash followed by n; the check below looks for CR LF, so the shown
  // text has the escape converted.
  const bool yes = ShowConfirmation("Proceed?\\nSecond line", true);
  driver.Finish();
  // found is only read after Finish has joined the writing thread.
  if (!driver.found) GTEST_SKIP() << "no display";
  EXPECT_TRUE(yes);
  EXPECT_NE(driver.texts.find("Proceed?\r\nSecond line"), std::string::npos) << driver.texts;
}

TEST(MessageBoxWin, ConfirmationAnswersNo) {
  satchel::Run().RunInBatchMode = false;
  TBoxDriver driver("Confirmation", IDNO);
  const bool yes = ShowConfirmation("Proceed?", false);
  driver.Finish();
  if (!driver.found) GTEST_SKIP() << "no display";
  EXPECT_FALSE(yes);
}

TEST(MessageBoxWin, ErrorBoxKeepsEscapesWhenNotAsked) {
  satchel::Run().RunInBatchMode = false;
  TBoxDriver driver("Error", IDOK);
  // "C:\new" holds a backslash-n pair that must reach the box unchanged when the flag is false.
  ShowError("Could not find file \"C:\\new\\x\"", false);
  driver.Finish();
  if (!driver.found) GTEST_SKIP() << "no display";
  EXPECT_NE(driver.texts.find("Could not find file \"C:\\new\\x\""), std::string::npos) << driver.texts;
}

TEST(PlaceWindowCentredWin, CentresOnTheWorkAreaAndOnAWindow) {
  // Creating the window fails without a desktop, and the test then skips.
  HWND window = CreateWindowExA(0, "STATIC", "probe", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (!window) GTEST_SKIP() << "no display (error " << GetLastError() << ")";
  RECT work;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
  PlaceWindowCentred(nullptr, window);
  RECT r;
  GetWindowRect(window, &r);
  // The work area serves both as the rectangle to centre on and as the bounds.
  Point expected = CentredPosition(Rect{work.left, work.top, work.right, work.bottom}, 200, 100,
                                   work.right - work.left, work.bottom - work.top);
  EXPECT_EQ(r.left, expected.X);
  EXPECT_EQ(r.top, expected.Y);
  EXPECT_EQ(r.right - r.left, 200);

  // Centring 200x100 on a 400x300 window at (100,50) gives left 100 + (400-200)/2 = 200 and top 50
  // + (300-100)/2 = 150.
  HWND reference = CreateWindowExA(0, "STATIC", "ref", WS_POPUP, 100, 50, 400, 300, nullptr,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(reference, nullptr);
  PlaceWindowCentred(reference, window);
  GetWindowRect(window, &r);
  EXPECT_EQ(r.left, 200);
  EXPECT_EQ(r.top, 150);

  // Larger than the work area: the top-left corner.
  SetWindowPos(window, nullptr, 0, 0, 5000, 4000, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  PlaceWindowCentred(nullptr, window);
  GetWindowRect(window, &r);
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  DestroyWindow(reference);
  DestroyWindow(window);
}

}  // namespace
}  // namespace satchel
