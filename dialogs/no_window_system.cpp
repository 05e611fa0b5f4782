// Without a window system (the native build) every dialog behaves as one
// whose template is missing: nothing is shown and the answer is false. The
// command logic of the dialogs stays testable on its own.
#ifndef _WIN32

#include "dialogs/dialog_obj.h"
#include "dialogs/folder_dlg.h"
#include "dialogs/host_protocol.h"

namespace satchel {

ModuleHandle DialogModule = 0;

ModuleHandle OwnModule() { return 0; }

bool TDialogObj::Execute() {
  m_shown = true;
  return false;
}

void TDialogObj::SetItemText(int, const std::string&) {}

void TDialogObj::InitDialog(WindowHandle dialog, uint32_t, MessageWParam, MessageLParam) {
  Handle = dialog;
}

std::string TDialogObj::ItemText(int, int) const { return std::string(); }

MessageLParam TDialogObj::SendItemMessage(int, uint32_t, MessageWParam, MessageLParam) {
  return 0;
}

void TDialogObj::FocusItem(int) {}

void TDialogObj::EnableItem(int, bool) {}

void TDialogObj::EndDialogWith(MessageLParam) { m_ended = true; }

void CenterWindow(WindowHandle, WindowHandle) {}

void ProcessOneMessage() {}

bool BrowseForFolder(WindowHandle, const std::string&, const std::string&, std::string&,
                     const std::string&, const std::string&) {
  return false;
}

namespace {

class NoHostMessenger : public HostMessenger {
 public:
  bool IsWindow(WindowHandle) override { return false; }
  MessageLParam Send(WindowHandle, uint8_t, MessageLParam) override { return 0; }
  void Post(WindowHandle, uint8_t, MessageLParam) override {}
};

}  // namespace

HostMessenger& SystemHostMessenger() {
  static NoHostMessenger messenger;
  return messenger;
}

}  // namespace satchel

#endif
