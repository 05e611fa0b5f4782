// Process-wide state of the debug log, shared by the portable flow and the
// Win32 channels. Only the debug log's own files include this.
#pragma once

#include <string>

#include "diag/debug_log.h"

namespace satchel {

struct DebugLogGlobals {
  bool LogInitialised = false;
  bool ViewerInitialised = false;
  DebugLogSwitches Switches;
  std::string MailslotName = "\\\\.\\mailslot\\_kvLogView_Internal";
  DebugLogSink Sink = nullptr;
};

DebugLogGlobals& DebugLogData();

// The system's ANSI code page to UTF-8 (natively the text is taken as UTF-8).
std::string AnsiToUtf8(const std::string& text);

}  // namespace satchel
