/*
 * Expands installer path macros by repeated text replacement. Each pass of Expand handles one
 * macro: it asks the IFolderSource for the folder, substitutes every occurrence through
 * ReplaceMacro and starts another pass while a "<" remains, up to kMaxPasses. "$(CSIDL_...)" names
 * map to shell folder numbers through kShellMacros, the same table CsidlOfMacro searches. No state
 * is kept between calls, and a folder the source cannot supply is replaced by the empty text.
 * Without Windows, SystemFolders answers every query with the empty text.
 */
#include "install/path_macros.h"

namespace satchel {

namespace {

struct ShellMacro {
  const char* macro;
  int csidl;
};

// Tested in this order; the first one found in a text is the one expanded.
const ShellMacro kShellMacros[] = {
    {"$(CSIDL_DESKTOP)", 0},
    {"$(CSIDL_INTERNET)", 1},
    {"$(CSIDL_PROGRAMS)", 2},
    {"$(CSIDL_CONTROLS)", 3},
    {"$(CSIDL_PRINTERS)", 4},
    {"$(CSIDL_PERSONAL)", 5},
    {"$(CSIDL_FAVORITES)", 6},
    {"$(CSIDL_STARTUP)", 7},
    {"$(CSIDL_RECENT)", 8},
    {"$(CSIDL_SENDTO)", 9},
    {"$(CSIDL_BITBUCKET)", 10},
    {"$(CSIDL_STARTMENU)", 11},
    {"$(CSIDL_MYDOCUMENTS)", 5},  // the same folder as CSIDL_PERSONAL, not 12
    {"$(CSIDL_MYMUSIC)", 13},
    {"$(CSIDL_MYVIDEO)", 14},
    {"$(CSIDL_DESKTOPDIRECTORY)", 16},
    {"$(CSIDL_DRIVES)", 17},
    {"$(CSIDL_NETWORK)", 18},
    {"$(CSIDL_NETHOOD)", 19},
    {"$(CSIDL_FONTS)", 20},
    {"$(CSIDL_TEMPLATES)", 21},
    {"$(CSIDL_COMMON_STARTMENU)", 22},
    {"$(CSIDL_COMMON_PROGRAMS)", 23},
    {"$(CSIDL_COMMON_STARTUP)", 24},
    {"$(CSIDL_COMMON_DESKTOPDIRECTORY)", 25},
    {"$(CSIDL_APPDATA)", 26},
    {"$(CSIDL_PRINTHOOD)", 27},
    {"$(CSIDL_LOCAL_APPDATA)", 28},
    {"$(CSIDL_ALTSTARTUP)", 29},
    {"$(CSIDL_COMMON_ALTSTARTUP)", 30},
    {"$(CSIDL_COMMON_FAVORITES)", 31},
    {"$(CSIDL_INTERNET_CACHE)", 32},
    {"$(CSIDL_COOKIES)", 33},
    {"$(CSIDL_HISTORY)", 34},
    {"$(CSIDL_COMMON_APPDATA)", 35},
    {"$(CSIDL_WINDOWS)", 36},
    {"$(CSIDL_SYSTEM)", 37},
    {"$(CSIDL_PROGRAM_FILES)", 38},
    {"$(CSIDL_MYPICTURES)", 39},
    {"$(CSIDL_PROFILE)", 40},
    {"$(CSIDL_SYSTEMX86)", 41},
    {"$(CSIDL_PROGRAM_FILESX86)", 42},
    {"$(CSIDL_PROGRAM_FILES_COMMON)", 43},
    {"$(CSIDL_PROGRAM_FILES_COMMONX86)", 44},
    {"$(CSIDL_COMMON_TEMPLATES)", 45},
    {"$(CSIDL_COMMON_DOCUMENTS)", 46},
    {"$(CSIDL_COMMON_ADMINTOOLS)", 47},
    {"$(CSIDL_ADMINTOOLS)", 48},
    {"$(CSIDL_CONNECTIONS)", 49},
    {"$(CSIDL_COMMON_MUSIC)", 53},
    {"$(CSIDL_COMMON_PICTURES)", 54},
    {"$(CSIDL_COMMON_VIDEO)", 55},
    {"$(CSIDL_RESOURCES)", 56},
    {"$(CSIDL_RESOURCES_LOCALIZED)", 57},
    {"$(CSIDL_COMMON_OEM_LINKS)", 58},
    {"$(CSIDL_CDBURN_AREA)", 59},
    {"$(CSIDL_COMPUTERSNEARME)", 61},
};

// The per-machine and per-user key whose values "Common AppData" and "AppData" give those folders.
const char kShellFolderKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// A folder value that holds a macro itself (a tampered registry value, say)
// would otherwise make the expander call itself without end.
constexpr int kMaxPasses = 64;

bool Contains(const std::string& text, const char* token) {
  return text.find(token) != std::string::npos;
}

// Of two backslashes in a row, one is kept. Three become two, because the third is examined on its
// own after the pair.
std::string CollapseDoubledBackslashes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

// Only the first table row found in text is replaced, in all of its places; a second, different
// shell macro is left for another call.
std::string ExpandShellFolder(const std::string& text, IFolderSource& folders) {
  for (const ShellMacro& row : kShellMacros) {
    if (Contains(text, row.macro)) return ReplaceMacro(text, row.macro, folders.SpecialFolder(row.csidl));
  }
  return text;  // "$(CSIDL_" with a name that is none of them
}

std::string Expand(const std::string& text, IFolderSource& folders, int pass) {
  // The order of this list, not the position in text, decides which macro a pass handles: in
  // "<TempDir>" followed by "<ProgramFilesDir>", the program files folder is substituted first.
  static const char* const kOrder[] = {"<ProgramFilesDir>", "<TempDir>",   "<CommonFilesDir>",
                                       "<WindowsDir>",      "<WinDrive>",  "<SystemDir>",
                                       "<ThisDir>",         "$(CSIDL_",    "<AppDataAll>",
                                       "<AppDataCU>"};
  const char* found = nullptr;
  for (const char* token : kOrder) {
    if (Contains(text, token)) {
      found = token;
      break;
    }
  }
  if (!found) return text;
  const std::string macro = found;
  // This branch returns at once, without a further pass.
  if (macro == "$(CSIDL_") return ExpandShellFolder(text, folders);

  std::string folder;
  if (macro == "<ProgramFilesDir>") {
    folder = ExpandShellFolder("$(CSIDL_PROGRAM_FILES)", folders);
  } else if (macro == "<TempDir>") {
    folder = folders.TempPath();
  } else if (macro == "<CommonFilesDir>") {
    folder = ExpandShellFolder("$(CSIDL_PROGRAM_FILES_COMMON)", folders);
  } else if (macro == "<WindowsDir>") {
    folder = folders.WindowsDir();
  } else if (macro == "<WinDrive>") {
    // The first two characters of the Windows folder, such as "C:" from "C:\Windows". An empty
    // Windows folder gives an empty drive.
    folder = folders.WindowsDir().substr(0, 2);
  } else if (macro == "<SystemDir>") {
    folder = folders.SystemDir();
  } else if (macro == "<ThisDir>") {
    folder = folders.ExeDir();
  } else if (macro == "<AppDataAll>") {
    folder = folders.RegistryString(RegistryRoot::LocalMachine, kShellFolderKey, "Common AppData");
  } else {  // "<AppDataCU>"
    folder = folders.RegistryString(RegistryRoot::CurrentUser, kShellFolderKey, "AppData");
  }
  std::string result = ReplaceMacro(text, macro, folder);
  // Only a leftover "<" starts another pass, so "<TempDir>$(CSIDL_FONTS)" comes back with the
  // shell macro still unexpanded.
  if (result.find('<') != std::string::npos && pass < kMaxPasses)
    return Expand(result, folders, pass + 1);
  return result;
}

}  // namespace

// Scanning resumes at the end of each match, so matches never overlap: "aaa" with pattern "aa" is
// replaced once and keeps the last "a".
std::string ReplaceText(const std::string& text, const std::string& pattern,
                        const std::string& replacement, int limit) {
  if (pattern.empty()) return text;
  std::string out;
  size_t start = 0;
  int count = 0;
  // A positive limit stops after that many replacements and copies the rest of the text unchanged.
  while (limit <= 0 || count < limit) {
    size_t at = text.find(pattern, start);
    if (at == std::string::npos) break;
    out.append(text, start, at - start);
    out += replacement;
    start = at + pattern.size();
    ++count;
  }
  out.append(text, start, std::string::npos);
  return out;
}

std::string ReplaceMacro(const std::string& text, const std::string& macro,
                         const std::string& folder) {
  // The collapse merges a folder's trailing backslash with the one that follows the macro in text.
  // It applies to the whole result, so a leading pair of backslashes also becomes one.
  return CollapseDoubledBackslashes(ReplaceText(text, macro, folder));
}

int CsidlOfMacro(const std::string& macro) {
  for (const ShellMacro& row : kShellMacros) {
    // The comparison is exact and case-sensitive; "$(CSIDL_MYDOCUMENTS)" answers 5, the same
    // number as CSIDL_PERSONAL.
    if (macro == row.macro) return row.csidl;
  }
  return -1;
}

std::string ExpandPathMacros(const std::string& text, IFolderSource& folders) {
  return Expand(text, folders, 0);
}

std::string ExpandPathMacros(const std::string& text) {
  return ExpandPathMacros(text, SystemFolders());
}

#ifndef _WIN32
// No Windows folders natively: every macro expands to the empty text.
namespace {
// Serves builds without Windows, where expansion still runs but every folder is empty.
class NoFolders : public IFolderSource {
 public:
  std::string SpecialFolder(int) override { return {}; }
  std::string TempPath() override { return {}; }
  std::string WindowsDir() override { return {}; }
  std::string SystemDir() override { return {}; }
  std::string ExeDir() override { return {}; }
  std::string RegistryString(RegistryRoot, const std::string&, const std::string&) override {
    return {};
  }
};
}  // namespace

IFolderSource& SystemFolders() {
  static NoFolders folders;
  return folders;
}

std::string GetSpecialFolder(int) { return {}; }

std::string ReadRegistryString(RegistryRoot, const std::string&, const std::string&,
                               const std::string& defaultValue) {
  return defaultValue;
}
#endif

}  // namespace satchel
