// Whether the setup may write where a setup for all users writes: a file in
// the program files, Windows and system folders, and a value under
// HKCU\Software, HKLM\Software and HKCR\Classes. Every probe is undone.
// Win32 only.
#pragma once

#include <string>

#include "stub/setup_host.h"

namespace satchel {

bool CheckWriteFolder(TSetupHost& host, const std::string& macro);
bool TestWriteAccess(TSetupHost& host);

}  // namespace satchel
