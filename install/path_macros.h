// Path macros: tokens such as "<ProgramFilesDir>" or "$(CSIDL_APPDATA)" in a
// path that stand for a system folder of the machine the setup runs on.
// ExpandPathMacros is a pure text operation over a handful of folder queries;
// it keeps no state, never fails and reports nothing. The queries come from
// an IFolderSource so that the algorithm is testable without Windows.
#pragma once

#include <string>

namespace satchel {

enum class RegistryRoot { LocalMachine, CurrentUser };

// The system queries the expander needs. A folder that cannot be obtained is
// the empty text.
class IFolderSource {
 public:
  virtual ~IFolderSource() = default;
  // SHGetSpecialFolderPathA (no owner, "create" false).
  virtual std::string SpecialFolder(int csidl) = 0;
  // GetTempPathA: ends in a backslash.
  virtual std::string TempPath() = 0;
  virtual std::string WindowsDir() = 0;
  virtual std::string SystemDir() = 0;
  // Folder of the running executable, without a trailing backslash.
  virtual std::string ExeDir() = 0;
  // A string value; empty when the key or the value is missing.
  virtual std::string RegistryString(RegistryRoot root, const std::string& key,
                                     const std::string& name) = 0;
};

// The real folders of this machine (Win32); natively every query is empty.
IFolderSource& SystemFolders();

std::string ExpandPathMacros(const std::string& text);
std::string ExpandPathMacros(const std::string& text, IFolderSource& folders);

// Replaces every occurrence of macro by folder, then collapses every pair of
// backslashes in the whole result into one.
std::string ReplaceMacro(const std::string& text, const std::string& macro,
                         const std::string& folder);

// Case-sensitive replacement, left to right without rescanning inserted text;
// limit 0 means no limit. An empty pattern leaves the text unchanged.
std::string ReplaceText(const std::string& text, const std::string& pattern,
                        const std::string& replacement, int limit = 0);

// CSIDL number of a "$(CSIDL_...)" macro name, -1 when it is not one of them.
int CsidlOfMacro(const std::string& macro);

// Win32 queries behind SystemFolders(); natively they answer the empty text
// (or the default).
std::string GetSpecialFolder(int csidl);
std::string ReadRegistryString(RegistryRoot root, const std::string& key,
                               const std::string& name, const std::string& defaultValue);

}  // namespace satchel
