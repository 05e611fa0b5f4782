// The Win32 half of the dialog framework: the shared dialog procedure, the
// modal showing and the control wrappers.
#include <windows.h>
#include <commctrl.h>

#include <utility>
#include <vector>

#include "dialogs/dialog_obj.h"

namespace satchel {

static_assert(WM_SETUP_NOTIFY == WM_USER + 100);
static_assert(msg::Command == WM_COMMAND && msg::EditSetSel == EM_SETSEL &&
              msg::EditLimitText == EM_LIMITTEXT && msg::ProgressSetPos == PBM_SETPOS);
static_assert(msg::EditChange == EN_CHANGE && msg::EditSetFocus == EN_SETFOCUS);
static_assert(IdOk == IDOK && IdCancel == IDCANCEL && IdYes == IDYES && IdNo == IDNO &&
              IdClose == IDCLOSE);

namespace {

HWND Wnd(WindowHandle handle) { return reinterpret_cast<HWND>(handle); }

void RegisterCommonControls() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX init{sizeof init, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    return InitCommonControlsEx(&init) != FALSE;
  }();
  (void)registered;
}

bool IsDialogWindow(HWND window) {
  char className[16] = {};
  return GetClassNameA(window, className, sizeof className) > 0 &&
         lstrcmpA(className, "#32770") == 0;
}

}  // namespace

ModuleHandle DialogModule = reinterpret_cast<ModuleHandle>(GetModuleHandleA(nullptr));

ModuleHandle OwnModule() { return reinterpret_cast<ModuleHandle>(GetModuleHandleA(nullptr)); }

// Routes the messages of every template dialog to its TDialogObj, found in
// the window's user-data slot. Nothing may unwind into the dialog manager:
// a failure is kept in the object, the dialog ends, and Execute raises it.
class DialogProcedure {
 public:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    TDialogObj* dialog = nullptr;
    if (message == WM_INITDIALOG) {
      dialog = reinterpret_cast<TDialogObj*>(lParam);
      SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
    } else {
      dialog = reinterpret_cast<TDialogObj*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
    if (!dialog) return FALSE;
    try {
      return Dispatch(*dialog, window, message, wParam, lParam);
    } catch (...) {
      if (!dialog->m_failure) dialog->m_failure = std::current_exception();
      EndDialog(window, 0);
      return TRUE;
    }
  }

 private:
  static INT_PTR Dispatch(TDialogObj& dialog, HWND window, UINT message, WPARAM wParam,
                          LPARAM lParam) {
    switch (message) {
      case WM_INITDIALOG:
        dialog.InitDialog(reinterpret_cast<WindowHandle>(window), message, wParam, lParam);
        return TRUE;
      case WM_SHOWWINDOW:
        dialog.DoShowWindow(message, wParam, lParam);
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        PostMessageA(window, WM_SETUP_NOTIFY, 0, 0);
        return FALSE;
      case WM_COMMAND:
        return dialog.DoCommand(message, wParam, lParam) ? TRUE : FALSE;
      case WM_SETUP_NOTIFY:
        SetForegroundWindow(window);
        // The notice posted when EndDialog hides the window can still
        // arrive; the work runs once, and never after the dialog has ended.
        if (dialog.OnShow && !dialog.m_onShowDone && !dialog.m_ended) {
          dialog.m_onShowDone = true;
          dialog.OnShow(dialog);
        }
        return TRUE;
      default:
        return dialog.DoMessage(message, wParam, lParam) ? TRUE : FALSE;
    }
  }
};

bool TDialogObj::Execute() {
  if (m_shown || TemplateName.empty()) return false;
  m_shown = true;
  RegisterCommonControls();
  DialogBoxParamA(reinterpret_cast<HINSTANCE>(DialogModule), TemplateName.c_str(), Wnd(Parent),
                  &DialogProcedure::Proc, reinterpret_cast<LPARAM>(this));
  Handle = 0;  // the window is gone
  if (m_failure) std::rethrow_exception(std::exchange(m_failure, nullptr));
  return Result;
}

void TDialogObj::SetItemText(int id, const std::string& text) {
  if (HWND item = GetDlgItem(Wnd(Handle), id)) SetWindowTextA(item, text.c_str());
}

void TDialogObj::InitDialog(WindowHandle dialog, uint32_t, MessageWParam, MessageLParam) {
  Handle = dialog;
  HWND window = Wnd(Handle);
  // No system menu and so no close box: a setup dialog ends through its
  // own buttons only.
  SetWindowLongPtrA(window, GWL_STYLE, GetWindowLongPtrA(window, GWL_STYLE) & ~WS_SYSMENU);
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (!Caption.empty()) SetWindowTextA(window, Caption.c_str());
  if (Center) CenterWindow(Parent, Handle);
}

std::string TDialogObj::ItemText(int id, int bufferChars) const {
  if (bufferChars <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(bufferChars), '\0');
  GetDlgItemTextA(Wnd(Handle), id, buffer.data(), bufferChars);
  return std::string(buffer.data());
}

MessageLParam TDialogObj::SendItemMessage(int id, uint32_t message, MessageWParam wParam,
                                          MessageLParam lParam) {
  if (!Handle) return 0;
  return SendDlgItemMessageA(Wnd(Handle), id, message, wParam, lParam);
}

void TDialogObj::FocusItem(int id) {
  if (HWND item = GetDlgItem(Wnd(Handle), id)) SetFocus(item);
}

void TDialogObj::EnableItem(int id, bool enabled) {
  if (HWND item = GetDlgItem(Wnd(Handle), id)) EnableWindow(item, enabled ? TRUE : FALSE);
}

void TDialogObj::EndDialogWith(MessageLParam code) {
  if (!Handle) return;
  m_ended = true;
  EndDialog(Wnd(Handle), code);
}

void CenterWindow(WindowHandle reference, WindowHandle window) {
  const int screenWidth = GetSystemMetrics(SM_CXFULLSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYFULLSCREEN);
  RECT ref{0, 0, screenWidth, screenHeight};
  if (reference) GetWindowRect(Wnd(reference), &ref);
  RECT own{};
  if (!GetWindowRect(Wnd(window), &own)) return;
  const ScreenPoint at = CenterPosition({ref.left, ref.top, ref.right, ref.bottom},
                                        own.right - own.left, own.bottom - own.top, screenWidth,
                                        screenHeight);
  SetWindowPos(Wnd(window), nullptr, at.X, at.Y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Keys meant for a dialog (Esc, Enter, Tab) go through the dialog manager,
// so that Esc reaches a progress dialog whose work is pumping.
void ProcessOneMessage() {
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return;
  if (message.hwnd) {
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    if (root && IsDialogWindow(root) && IsDialogMessageA(root, &message)) return;
  }
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

}  // namespace satchel
