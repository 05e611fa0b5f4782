// The object layer over template dialogs: one TDialogObj binds one showing
// of one dialog template to virtual handlers. Windows types stay out of this
// header; handles travel as integers.
//
// Lifetime: the caller owns the object (usually on the stack); it shows at
// most once, and a second Execute answers false without a window. After
// Execute it only holds what the showing left behind (Result, Cancelled...).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "stub/run_state.h"

namespace satchel {

using WindowHandle = HostWindowHandle;  // an HWND
using ModuleHandle = std::uintptr_t;    // an HMODULE / HINSTANCE
using MessageWParam = std::uintptr_t;   // WPARAM
using MessageLParam = std::intptr_t;    // LPARAM

// Private message that tells a dialog it is on screen; the same number is
// the host-window message.
constexpr uint32_t WM_SETUP_NOTIFY = 0x0400 + 100;

// Window-message numbers the dialogs use, kept here so the command logic
// stays portable.
namespace msg {
constexpr uint32_t Command = 0x0111;         // WM_COMMAND
constexpr uint32_t EditSetSel = 0x00B1;      // EM_SETSEL
constexpr uint32_t EditLimitText = 0x00C5;   // EM_LIMITTEXT
constexpr uint32_t ProgressSetPos = 0x0402;  // PBM_SETPOS
constexpr uint16_t EditChange = 0x0300;      // EN_CHANGE
constexpr uint16_t EditSetFocus = 0x0100;    // EN_SETFOCUS
}  // namespace msg

// Command ids the dialog manager and the templates use.
enum DialogId : int {
  IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5,
  IdYes = 6, IdNo = 7, IdClose = 8,
};

// Module the templates (and the icons they name) come from. Starts as the
// program's own module; the setup driver may point it at a loaded dialog
// library and must set it back to OwnModule() before freeing that library.
extern ModuleHandle DialogModule;
ModuleHandle OwnModule();

class TDialogObj {
 public:
  using ShowEvent = std::function<void(TDialogObj& sender)>;

  TDialogObj(WindowHandle parent, std::string templateName);
  virtual ~TDialogObj() = default;
  TDialogObj(const TDialogObj&) = delete;
  TDialogObj& operator=(const TDialogObj&) = delete;

  WindowHandle Parent;       // owner, and the window to centre on
  std::string TemplateName;  // empty: nothing to show
  WindowHandle Handle = 0;   // known from WM_INITDIALOG on
  bool Result = false;       // what Execute answers
  std::string Caption;       // replaces the template's title when not empty
  ShowEvent OnShow;          // runs once the dialog is on screen
  bool Center = true;

  virtual void SetItemText(int id, const std::string& text);
  virtual void InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                          MessageLParam lParam);
  virtual bool DoCommand(uint32_t message, MessageWParam wParam, MessageLParam lParam);
  virtual bool DoShowWindow(uint32_t message, MessageWParam wParam, MessageLParam lParam);
  virtual bool DoMessage(uint32_t message, MessageWParam wParam, MessageLParam lParam);
  // Shows the dialog modally and answers Result. An error raised by a
  // handler or by OnShow closes the dialog and is raised again here.
  virtual bool Execute();

 protected:
  // Thin wrappers over the dialog window's controls; all ignore a missing
  // control or a dialog that is not on screen.
  std::string ItemText(int id, int bufferChars) const;
  MessageLParam SendItemMessage(int id, uint32_t message, MessageWParam wParam,
                                MessageLParam lParam);
  void FocusItem(int id);
  void EnableItem(int id, bool enabled);
  void EndDialogWith(MessageLParam code);

  bool AlreadyShown() const { return m_shown; }
  void MarkShown() { m_shown = true; }

 private:
  friend class DialogProcedure;
  bool m_shown = false;
  bool m_ended = false;       // EndDialog was called
  bool m_onShowDone = false;  // OnShow runs once per showing
  std::exception_ptr m_failure;  // raised again once the dialog has closed
};

// TDialogObj whose Execute first lets one pending message through.
class TSEDialog : public TDialogObj {
 public:
  using TDialogObj::TDialogObj;
  bool Execute() override;
};

// Centres a window on the reference window, or on the full-screen work area
// when reference is 0, keeping it inside the screen.
void CenterWindow(WindowHandle reference, WindowHandle window);

// Dispatches at most one pending message of this thread; never waits.
void ProcessOneMessage();

// The arithmetic of CenterWindow, kept apart so it can be tested anywhere.
struct ScreenRect {
  int32_t Left, Top, Right, Bottom;
};
struct ScreenPoint {
  int32_t X, Y;
};
ScreenPoint CenterPosition(const ScreenRect& reference, int32_t width, int32_t height,
                           int32_t screenWidth, int32_t screenHeight);

}  // namespace satchel
