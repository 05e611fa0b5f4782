// The host-window protocol: a program that started the setup with "/wnd:"
// receives WM_SETUP_NOTIFY with a code in wParam and steers progress and the
// licence question through its answers. The window calls go through a
// HostMessenger so that the protocol decisions can be tested without windows.
#pragma once

#include <cstdint>

#include "dialogs/dialog_obj.h"

namespace satchel {

// Codes in wParam of WM_SETUP_NOTIFY.
enum HostCode : uint8_t {
  HostProgress = 0,            // lParam 0..100; sent or posted
  HostAskSynchronous = 1,      // sent; answer 1 = progress goes synchronously
  HostAskLicense = 2,          // sent; answer 1 = the host asks the user itself
  HostLicenseAccepted = 3,     // sent after a 1 to code 2; answer 1 = accepted
  HostExtractBegin = 4,        // posted
  HostExtractEnd = 5,          // posted, also after a failure
  HostAutoSetupsBegin = 6,     // posted
  HostAutoSetupsEnd = 7,       // posted
  HostBeforeFinalCommand = 8,  // posted
  HostSetupEnd = 10,           // posted
};

// The window calls the protocol needs.
class HostMessenger {
 public:
  virtual ~HostMessenger() = default;
  virtual bool IsWindow(WindowHandle window) = 0;
  // Answers 0 when the window does not exist.
  virtual MessageLParam Send(WindowHandle window, uint8_t code, MessageLParam lParam) = 0;
  virtual void Post(WindowHandle window, uint8_t code, MessageLParam lParam) = 0;
};

// The messenger in use: the system's window functions unless a test has set
// another one (nullptr sets the system's back).
HostMessenger& CurrentHostMessenger();
void SetHostMessenger(HostMessenger* messenger);

// Posts a milestone (codes 4 to 10) to Run().HostWnd; without a live host
// window it writes the "HostWnd problem" line to the debug log instead.
void NotifyHost(uint8_t code);

// Code 1: true when the host takes progress synchronously. A host handle
// that is no window is not asked.
bool AskHostSynchronousProgress(WindowHandle host);

// Code 0: reports a position; answers whether the work may go on.
bool ReportHostProgress(WindowHandle host, bool synchronous, int32_t position);

// Codes 2 and 3: whether the host owns the licence question and its answer.
enum class HostLicenseDecision { AskUser, Accepted, Rejected };
HostLicenseDecision AskHostLicense(WindowHandle host);

}  // namespace satchel
