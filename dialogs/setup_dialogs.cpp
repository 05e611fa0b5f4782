// The command logic of the setup dialogs. It works on the dialog through the
// framework's control wrappers only, so it is the same on every platform.
#include "dialogs/setup_dialogs.h"

#include <utility>

namespace satchel {

namespace {

constexpr int TextItem = 10;       // prompt or message text
constexpr int PasswordItem = 11;   // password edit
constexpr int WrongTextItem = 12;  // wrong-password line
constexpr int ProgressItem = 104;  // progress bar
// The bar takes this position in InitDialog, before the work makes its first SetProgress call.
constexpr int InitialProgress = 3;

// Command messages carry the control id in the low 16 bits of wParam and the notification code in
// the high 16 bits: for wParam = (5 << 16) | 11, CommandId gives 11 and NotifyCode gives 5.
uint16_t CommandId(MessageWParam wParam) { return static_cast<uint16_t>(wParam & 0xFFFF); }
uint16_t NotifyCode(MessageWParam wParam) { return static_cast<uint16_t>((wParam >> 16) & 0xFFFF); }

// Compares the whole wParam, so it matches only when the high word holds no notification code. An
// edit notification from a control with one of these ids does not count.
bool IsYesNoCancelClose(MessageWParam wParam) {
  return wParam == IdCancel || wParam == IdYes || wParam == IdNo || wParam == IdClose;
}

}  // namespace

// TPasswordDlg

TPasswordDlg::TPasswordDlg(WindowHandle parent, const std::string& caption,
                           const std::string& prompt, const std::string& wrongPasswordText,
                           PasswordCheck check, const std::string& cancelCaption,
                           const std::string& okCaption)
    : TSEDialog(parent, "DLG_PASSWORD"),
      OnCheckPassword(std::move(check)),
      Prompt(prompt),
      OkCaption(okCaption),
      CancelCaption(cancelCaption),
      WrongPasswordText(wrongPasswordText) {
  Caption = caption;
}

// The base setup runs first. Then every caption and text comes from the constructor's strings, and
// the wrong-password line starts empty.
void TPasswordDlg::InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                              MessageLParam lParam) {
  TSEDialog::InitDialog(dialog, message, wParam, lParam);
  SetItemText(TextItem, Prompt);
  SetItemText(IdOk, OkCaption);
  SetItemText(IdCancel, CancelCaption);
  SetItemText(WrongTextItem, std::string());
  // The edit takes no more than the password buffer holds.
  SendItemMessage(PasswordItem, msg::EditLimitText, PasswordBufferChars - 1, 0);
}

bool TPasswordDlg::DoCommand(uint32_t, MessageWParam wParam, MessageLParam) {
  // Typing into the password edit clears an earlier wrong-password message, and the event is
  // consumed.
  if (CommandId(wParam) == PasswordItem && NotifyCode(wParam) == msg::EditChange) {
    SetItemText(WrongTextItem, std::string());
    return true;
  }
  if (wParam == IdOk) {
    const std::string password = ItemText(PasswordItem, PasswordBufferChars);
    // Without a check every password counts as wrong, so the dialog can then be left only through
    // the Cancel-to-Close range. On success Result becomes true before the dialog ends with IdOk.
    if (OnCheckPassword && OnCheckPassword(password)) {
      Result = true;
      EndDialogWith(IdOk);
    } else {
      // A rejected password keeps the dialog open. The message is shown and the whole entry is
      // selected (0 to -1), so the next keystrokes replace it.
      SetItemText(WrongTextItem, WrongPasswordText);
      FocusItem(PasswordItem);
      SendItemMessage(PasswordItem, msg::EditSetSel, 0, -1);
    }
    return true;
  }
  // Every id from IdCancel to IdClose inclusive closes the dialog with that id; Result is not
  // touched here.
  if (wParam >= IdCancel && wParam <= IdClose) {
    EndDialogWith(static_cast<MessageLParam>(wParam));
    return true;
  }
  return false;
}

// TProgressDlg

TProgressDlg::TProgressDlg(WindowHandle parent, const std::string& caption,
                           const std::string& text, const std::string& cancelCaption,
                           bool canCancel, Work work)
    : TSEDialog(parent, Run().HostWnd != 0 ? std::string() : std::string("DLG_PROGRESS")),
      Text(text),
      CancelCaption(cancelCaption),
      CanCancel(canCancel),
      m_host(Run().HostWnd) {
  Caption = caption;
  if (work) {
    // The work is wrapped as the OnShow handler. The cast back to TProgressDlg relies on the
    // handler receiving this dialog, as Execute does in host mode by passing *this.
    OnShow = [work = std::move(work)](TDialogObj& sender) {
      work(static_cast<TProgressDlg&>(sender));
    };
  }
  // Only a hosted dialog asks the host; otherwise Synchronous keeps its default of false.
  if (Hosted()) Synchronous = AskHostSynchronousProgress(m_host);
}

void TProgressDlg::InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                              MessageLParam lParam) {
  TSEDialog::InitDialog(dialog, message, wParam, lParam);
  SetItemText(TextItem, Text);
  SetItemText(IdCancel, CancelCaption);
  if (!CanCancel) EnableItem(IdCancel, false);
  SetProgress(InitialProgress);
}

// Cancel only raises the flag: the work finishes what it is doing, sees the
// request at its next SetProgress and closes the dialog itself. Work that
// cannot be cancelled disables the button, and Esc must not get round that.
bool TProgressDlg::DoCommand(uint32_t, MessageWParam wParam, MessageLParam) {
  // The whole IdCancel..IdClose range is consumed even when cancelling is not allowed, so the
  // dialog is never closed from here; only FinishProgress ends it.
  if (wParam >= IdCancel && wParam <= IdClose) {
    if (CanCancel) Cancelled = true;
    return true;
  }
  return false;
}

bool TProgressDlg::SetProgress(int32_t position, const std::string& text) {
  // When hosted, the text is dropped and the host's answer decides whether the work goes on;
  // Cancelled is not consulted.
  if (Hosted()) return ReportHostProgress(m_host, Synchronous, position);
  if (!text.empty()) SetItemText(TextItem, text);
  SendItemMessage(ProgressItem, msg::ProgressSetPos, static_cast<MessageWParam>(position), 0);
  // Turns false after the first accepted Cancel and stays false, since nothing here resets the
  // flag.
  return !Cancelled;
}

// When hosted there is no window to close, and Result is what Execute answers once the work
// returns.
void TProgressDlg::FinishProgress(bool result) {
  Result = result;
  if (!Hosted()) EndDialogWith(IdOk);
}

// In host mode the answer is the result the work finished with, so a host
// that stops the work stops the setup as a Cancel in the dialog would.
bool TProgressDlg::Execute() {
  if (!Hosted()) return TSEDialog::Execute();
  // A second Execute answers false without running the work again.
  if (AlreadyShown()) return false;
  MarkShown();
  // Without a work the handler is empty, and Result is answered as it stands.
  if (OnShow) OnShow(*this);
  return Result;
}

// TMessageDlg

TMessageDlg::TMessageDlg(WindowHandle parent, const std::string& caption,
                         const std::string& text, const std::string& buttonCaption)
    : TSEDialog(parent, "DLG_NOTIFY"), Text(text), ButtonCaption(buttonCaption) {
  Caption = caption;
}

void TMessageDlg::InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                             MessageLParam lParam) {
  TSEDialog::InitDialog(dialog, message, wParam, lParam);
  SetItemText(TextItem, Text);
  SetItemText(IdOk, ButtonCaption);
}

bool TMessageDlg::DoCommand(uint32_t, MessageWParam wParam, MessageLParam) {
  // Any command, whatever its notification code, ends the dialog with the low-word id; Result is
  // never set here.
  EndDialogWith(CommandId(wParam));
  return true;
}

// TLicenseDlg

TLicenseDlg::TLicenseDlg(WindowHandle parent, const std::string& licenseText)
    : TSEDialog(parent, "DLG_LICENSE"), LicenseText(licenseText) {}

void TLicenseDlg::InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                             MessageLParam lParam) {
  TSEDialog::InitDialog(dialog, message, wParam, lParam);
  SetItemText(TextItem, LicenseText);
}

bool TLicenseDlg::DoCommand(uint32_t, MessageWParam wParam, MessageLParam) {
  // Only the notification code is checked, so any control gaining focus with this code makes the
  // licence text drop its selection, by sending a start of -1.
  if (NotifyCode(wParam) == msg::EditSetFocus) {
    // The agreement is never shown selected.
    SendItemMessage(TextItem, msg::EditSetSel, static_cast<MessageWParam>(-1), 0);
    return true;
  }
  if (IsYesNoCancelClose(wParam)) {
    // Only Yes answers true. No, Cancel and Close end the dialog declining, each passing its own
    // id as the end code.
    Result = wParam == IdYes;
    EndDialogWith(static_cast<MessageLParam>(wParam));
    return true;
  }
  return false;
}

// TConfirmDlg

TConfirmDlg::TConfirmDlg(WindowHandle parent, const std::string& caption,
                         const std::string& text, const std::string& yesCaption,
                         const std::string& noCaption)
    : TSEDialog(parent, "DLG_CONFIRM"), Text(text), YesCaption(yesCaption), NoCaption(noCaption) {
  Caption = caption;
}

void TConfirmDlg::InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                             MessageLParam lParam) {
  TSEDialog::InitDialog(dialog, message, wParam, lParam);
  SetItemText(TextItem, Text);
  SetItemText(IdYes, YesCaption);
  SetItemText(IdNo, NoCaption);
}

bool TConfirmDlg::DoCommand(uint32_t, MessageWParam wParam, MessageLParam) {
  if (IsYesNoCancelClose(wParam)) {
    Result = wParam == IdYes;
    EndDialogWith(static_cast<MessageLParam>(wParam));
    return true;
  }
  return false;
}

// Convenience functions

bool ShowPasswordDlg(const std::string& caption, const std::string& prompt,
                     const std::string& wrongPasswordText, PasswordCheck check,
                     const std::string& cancelCaption, const std::string& okCaption) {
  // Parent 0 gives the dialog no owner window. The check is moved into the dialog, which lives
  // only for this call.
  TPasswordDlg dialog(0, caption, prompt, wrongPasswordText, std::move(check), cancelCaption,
                      okCaption);
  return dialog.Execute();
}

bool ShowMessageDlg(const std::string& caption, const std::string& text,
                    const std::string& buttonCaption) {
  TMessageDlg dialog(0, caption, text, buttonCaption);
  return dialog.Execute();
}

bool ShowConfirmDlg(const std::string& caption, const std::string& text,
                    const std::string& yesCaption, const std::string& noCaption) {
  TConfirmDlg dialog(0, caption, text, yesCaption, noCaption);
  return dialog.Execute();
}

bool ShowLicenseDlg(const std::string& licenseText) {
  // The host window is asked first. An Accepted or Rejected answer returns without creating a
  // dialog, and only AskUser falls through to show it.
  switch (AskHostLicense(Run().HostWnd)) {
    case HostLicenseDecision::Accepted:
      return true;
    case HostLicenseDecision::Rejected:
      return false;
    case HostLicenseDecision::AskUser:
      break;
  }
  TLicenseDlg dialog(0, licenseText);
  return dialog.Execute();
}

}  // namespace satchel
