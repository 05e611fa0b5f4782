/*
 * Connects the host protocol to real windows: every Send and Post carries WM_SETUP_NOTIFY with the
 * code in wParam, and SystemHostMessenger returns one static instance.
 */
#include <windows.h>

#include "dialogs/host_protocol.h"

namespace satchel {

namespace {

class WindowHostMessenger : public HostMessenger {
 public:
  bool IsWindow(WindowHandle window) override {
    return ::IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
  }
  MessageLParam Send(WindowHandle window, uint8_t code, MessageLParam lParam) override {
    // SendMessageA blocks until the host window's thread has handled the message and returns its
    // answer.
    return SendMessageA(reinterpret_cast<HWND>(window), WM_SETUP_NOTIFY, code, lParam);
  }
  void Post(WindowHandle window, uint8_t code, MessageLParam lParam) override {
    PostMessageA(reinterpret_cast<HWND>(window), WM_SETUP_NOTIFY, code, lParam);
  }
};

}  // namespace

HostMessenger& SystemHostMessenger() {
  static WindowHostMessenger messenger;
  return messenger;
}

}  // namespace satchel
