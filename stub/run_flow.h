// The run flow: from the command line to the exit code. It finds the
// package file argument, switches the debug log on, learns the host window,
// drives the extractor's Init, ShowWelcome and Execute, drops every error
// that escapes them, writes the batch record and answers the exit code. The
// caller ends the process with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/client_dll.h"
#include "stub/setup_host.h"

namespace satchel {

// arguments are the process's arguments 1..N (argument 0 excluded).
int32_t RunSetup(TSetupHost& host, TClientLibraryLoader* clientLoader,
                 const std::vector<std::string>& arguments);

// The first argument that does not begin with "/"; empty when none does.
std::string FindPackageFileArgument(const std::vector<std::string>& arguments);
// The number after the first argument beginning with "/wnd:" (case-sensitive);
// false when there is none or it is no decimal number.
bool ParseHostWindowArgument(const std::vector<std::string>& arguments, std::uintptr_t& window);
bool HasSilentArgument(const std::vector<std::string>& arguments);

// "C:\" + the program's file name with its extension changed to ".log".
std::string BatchRecordFileName(const std::string& programPath);

}  // namespace satchel
