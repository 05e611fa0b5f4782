// The dialogs of the setup sequence and their convenience functions. Every
// text shown is passed in by the caller; the templates only give layout and
// fallback captions. Each convenience function creates its dialog with no
// parent window, shows it once and answers its result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dialogs/dialog_obj.h"
#include "dialogs/host_protocol.h"

namespace satchel {

using PasswordCheck = std::function<bool(const std::string& password)>;

// "DLG_PASSWORD": asks until the check accepts the password or the user
// cancels; a wrong password shows WrongPasswordText in control 12.
class TPasswordDlg : public TSEDialog {
 public:
  TPasswordDlg(WindowHandle parent, const std::string& caption, const std::string& prompt,
               const std::string& wrongPasswordText, PasswordCheck check,
               const std::string& cancelCaption, const std::string& okCaption);

  PasswordCheck OnCheckPassword;
  std::string Prompt;
  std::string OkCaption;
  std::string CancelCaption;
  std::string WrongPasswordText;

  // The password is read into a buffer of this many characters, its
  // terminating zero included; longer entries are cut.
  static constexpr int PasswordBufferChars = 128;

  void InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                  MessageLParam lParam) override;
  bool DoCommand(uint32_t message, MessageWParam wParam, MessageLParam lParam) override;
};

// "DLG_PROGRESS", or no window at all when a host window follows the setup.
// The work runs once the dialog is on screen; it reports through SetProgress
// and ends with FinishProgress, which closes the dialog.
class TProgressDlg : public TSEDialog {
 public:
  using Work = std::function<void(TProgressDlg& dialog)>;

  // With Run().HostWnd set no template is used; a live host is asked (code 1)
  // whether it takes progress synchronously.
  TProgressDlg(WindowHandle parent, const std::string& caption, const std::string& text,
               const std::string& cancelCaption, bool canCancel, Work work);

  bool Cancelled = false;  // set by Cancel/Esc; reported by SetProgress
  std::string Text;
  std::string CancelCaption;
  bool CanCancel;
  bool Synchronous = false;  // host mode: the host answered 1 to code 1

  // Position 0..100; a non-empty text replaces control 10 (never sent to a
  // host). Answers whether the work may go on.
  bool SetProgress(int32_t position, const std::string& text = std::string());
  void FinishProgress(bool result);

  // Host mode: runs the work directly and answers the result it finished
  // with. Otherwise shows the dialog, which runs the work.
  bool Execute() override;

  void InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                  MessageLParam lParam) override;
  bool DoCommand(uint32_t message, MessageWParam wParam, MessageLParam lParam) override;

  bool Hosted() const { return m_host != 0; }

 private:
  WindowHandle m_host;
};

// "DLG_NOTIFY": closes on any command; always answers false.
class TMessageDlg : public TSEDialog {
 public:
  TMessageDlg(WindowHandle parent, const std::string& caption, const std::string& text,
              const std::string& buttonCaption);

  std::string Text;
  std::string ButtonCaption;

  void InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                  MessageLParam lParam) override;
  bool DoCommand(uint32_t message, MessageWParam wParam, MessageLParam lParam) override;
};

// "DLG_LICENSE": true only for Yes; No, Esc and IDCLOSE decline.
class TLicenseDlg : public TSEDialog {
 public:
  // The text's line breaks must already be CR LF.
  TLicenseDlg(WindowHandle parent, const std::string& licenseText);

  std::string LicenseText;

  void InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                  MessageLParam lParam) override;
  bool DoCommand(uint32_t message, MessageWParam wParam, MessageLParam lParam) override;
};

// "DLG_CONFIRM": true only for Yes.
class TConfirmDlg : public TSEDialog {
 public:
  TConfirmDlg(WindowHandle parent, const std::string& caption, const std::string& text,
              const std::string& yesCaption, const std::string& noCaption);

  std::string Text;
  std::string YesCaption;
  std::string NoCaption;

  void InitDialog(WindowHandle dialog, uint32_t message, MessageWParam wParam,
                  MessageLParam lParam) override;
  bool DoCommand(uint32_t message, MessageWParam wParam, MessageLParam lParam) override;
};

bool ShowPasswordDlg(const std::string& caption, const std::string& prompt,
                     const std::string& wrongPasswordText, PasswordCheck check,
                     const std::string& cancelCaption, const std::string& okCaption);
bool ShowMessageDlg(const std::string& caption, const std::string& text,
                    const std::string& buttonCaption);
bool ShowConfirmDlg(const std::string& caption, const std::string& text,
                    const std::string& yesCaption, const std::string& noCaption);
// A host window that answers 1 to code 2 owns the question (code 3 gives
// its answer); otherwise the licence dialog asks.
bool ShowLicenseDlg(const std::string& licenseText);

}  // namespace satchel
