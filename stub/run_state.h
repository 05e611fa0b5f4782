// Process-wide state of one setup run and the record of messages that batch
// mode keeps instead of showing them. Only the GUI thread writes this state.
#pragma once

#include <cstdint>
#include <string>

namespace satchel {

using HostWindowHandle = std::uintptr_t;  // an HWND, kept portable

struct RunState {
  bool RunInBatchMode = false;
  HostWindowHandle HostWnd = 0;
  std::string HiddenMessages;
  int32_t HiddenMessageLevel = 0;
  int32_t ExitCode = 0;
  bool ExtractCancelled = false;
  bool NeedReboot = false;
  // Some command-line argument equals "/silent" ignoring case; the header
  // reader turns it into RunInBatchMode.
  bool SilentArgument = false;
};

// The one instance of the run.
RunState& Run();

// Text of "now" in the locale's short date and long time form; the stub
// installs the Win32 formatter, the default uses the C library.
using NowTextFunc = std::string (*)();
void SetNowTextFunc(NowTextFunc func);
std::string NowText();

// Appends a message block to Run().HiddenMessages and raises the level.
// A level above 0 then raises the silent abort (EAbort).
void RecordHiddenMessage(int32_t level, const std::string& code, const std::string& message);

}  // namespace satchel
