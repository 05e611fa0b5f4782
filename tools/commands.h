// The satchel command line: build, info, list, verify, extract and the
// storage-file commands. Exit codes: 0 success, 1 bad or corrupt input or a
// wrong password, 2 usage.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace satchel::tool {

enum ExitCode : int { kExitOk = 0, kExitBadInput = 1, kExitUsage = 2 };

// args[0] is the command; selfExe locates the default stub.
int RunSatchel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const std::string& selfExe = std::string());

}  // namespace satchel::tool
