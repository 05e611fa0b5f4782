/*
 * Protocol decisions made over whichever HostMessenger is current, a test's if one is set,
 * otherwise the system's.
 */
#include "dialogs/host_protocol.h"

#include <string>

#include "diag/debug_log.h"


namespace satchel {

namespace {

HostMessenger* g_messenger = nullptr;

}  // namespace

// Defined beside the window functions (or the stand-in without them).
HostMessenger& SystemHostMessenger();

HostMessenger& CurrentHostMessenger() {
  return g_messenger ? *g_messenger : SystemHostMessenger();
}

void SetHostMessenger(HostMessenger* messenger) { g_messenger = messenger; }

void NotifyHost(uint8_t code) {
  const WindowHandle host = Run().HostWnd;
  HostMessenger& messenger = CurrentHostMessenger();
  // Posting never waits for the host; with no host or a dead handle, only the debug log line is
  // left.
  if (host != 0 && messenger.IsWindow(host)) {
    messenger.Post(host, code, 0);
    return;
  }
  DebugLog("**** NotifyHost HostWnd problem HostWnd: " + std::to_string(host));
}

bool AskHostSynchronousProgress(WindowHandle host) {
  HostMessenger& messenger = CurrentHostMessenger();
  if (host == 0 || !messenger.IsWindow(host)) return false;
  // Any answer other than 1, including the 0 that a missing window gives, means progress goes
  // asynchronously.
  return messenger.Send(host, HostAskSynchronous, 0) == 1;
}

bool ReportHostProgress(WindowHandle host, bool synchronous, int32_t position) {
  HostMessenger& messenger = CurrentHostMessenger();
  // The host handle is not checked here; a synchronous report to a window that is gone gets 0 back
  // and so answers true, and a posted report can never stop the work.
  if (synchronous) return messenger.Send(host, HostProgress, position) == 0;
  messenger.Post(host, HostProgress, position);
  return true;
}

HostLicenseDecision AskHostLicense(WindowHandle host) {
  if (host == 0) return HostLicenseDecision::AskUser;
  HostMessenger& messenger = CurrentHostMessenger();
  // Code 2 is asked first; only an answer of 1 leads on to code 3, whose answer of 1 means
  // accepted. Any other answer to code 2 leaves the question to the setup.
  if (messenger.Send(host, HostAskLicense, 0) != 1) return HostLicenseDecision::AskUser;
  return messenger.Send(host, HostLicenseAccepted, 0) == 1 ? HostLicenseDecision::Accepted
                                                           : HostLicenseDecision::Rejected;
}

}  // namespace satchel
