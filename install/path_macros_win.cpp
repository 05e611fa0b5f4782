/*
 * Supplies the Win32 folder and registry lookups behind the IFolderSource interface. SystemFolders
 * hands out one shared Win32Folders object. Its methods forward to Win32 calls, to
 * GetSpecialFolder or to ReadRegistryString, and each answers an empty string when its call fails.
 */
#include <windows.h>
#include <shlobj.h>

#include "install/path_macros.h"
#include "install/registry_ex_win.h"

namespace satchel {

namespace {

HKEY RootKey(RegistryRoot root) {
  // Any root other than LocalMachine maps to the current user's hive.
  return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

class Win32Folders : public IFolderSource {
 public:
  std::string SpecialFolder(int csidl) override { return GetSpecialFolder(csidl); }

  std::string TempPath() override {
    char buffer[256] = {};
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    // When the path does not fit, the API returns the size it needs, which is 256 or more here.
    // The check treats that like a failure and answers an empty string instead of a cut-off path.
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
  }

  std::string WindowsDir() override {
    char buffer[256] = {};
    UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
  }

  std::string SystemDir() override {
    char buffer[256] = {};
    UINT length = GetSystemDirectoryA(buffer, sizeof buffer);
    return length > 0 && length < sizeof buffer ? std::string(buffer, length) : std::string();
  }

  std::string ExeDir() override {
    char buffer[MAX_PATH + 1] = {};
    DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::string path(buffer, length);
    // A colon counts as a separator for paths like C:app.exe. It is kept so that C: still names
    // the drive, while a backslash is dropped: C:\Tools\app.exe gives C:\Tools.
    size_t slash = path.find_last_of("\\/:");
    if (slash == std::string::npos) return {};
    if (path[slash] == ':') return path.substr(0, slash + 1);
    return path.substr(0, slash);
  }

  std::string RegistryString(RegistryRoot root, const std::string& key,
                             const std::string& name) override {
    return ReadRegistryString(root, key, name, std::string());
  }
};

}  // namespace

IFolderSource& SystemFolders() {
  // The function-local static is built on the first call, and every caller shares that one
  // instance.
  static Win32Folders folders;
  return folders;
}

std::string GetSpecialFolder(int csidl) {
  char buffer[MAX_PATH + 1] = {};  // 261 characters
  // FALSE tells the shell not to create a missing folder, so an absent folder gives an empty
  // string.
  if (!SHGetSpecialFolderPathA(nullptr, buffer, csidl, FALSE)) return {};
  return buffer;
}

std::string ReadRegistryString(RegistryRoot root, const std::string& key, const std::string& name,
                               const std::string& defaultValue) {
  TRegistryEx reg(RootKey(root), key, KEY_READ);
  std::string value;
  // A key that could not be opened and a value that is missing or not a string both answer
  // defaultValue.
  if (!reg.ReadString(name, value)) return defaultValue;
  return value;
}

}  // namespace satchel
