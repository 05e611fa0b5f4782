/*
 * Checks ExpandPathMacros against the live system. Each expected value is read straight from the
 * Win32 API, the shell or the registry and compared with what the one-argument overload returns,
 * so the tests hold for any machine's folder layout.
 */
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "install/path_macros.h"
#include "tests/install/win_test_support.h"

namespace satchel {
namespace {

// The buffer starts zeroed, so a failing call yields an empty string.
std::string WindowsDir() {
  char buffer[MAX_PATH] = {};
  GetWindowsDirectoryA(buffer, MAX_PATH);
  return buffer;
}

std::string ShellFolder(int csidl) {
  char buffer[MAX_PATH + 1] = {};
  // FALSE asks the shell not to create the folder; a failure gives an empty string, which the
  // asserts in ShellFolders reject.
  if (!SHGetSpecialFolderPathA(nullptr, buffer, csidl, FALSE)) return {};
  return buffer;
}

TEST(PathMacrosWin, SystemFolders) {
  char temp[MAX_PATH] = {}, system[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  GetSystemDirectoryA(system, MAX_PATH);
  ASSERT_FALSE(WindowsDir().empty());
  // GetTempPathA's result ends in a backslash, and the expected value adds none because doubled
  // backslashes collapse after an expansion.
  EXPECT_EQ(ExpandPathMacros("<TempDir>\\setup.log"), std::string(temp) + "setup.log");
  EXPECT_EQ(ExpandPathMacros("<WindowsDir>\\x;<SystemDir>"),
            WindowsDir() + "\\x;" + std::string(system));
  // The drive is the first two characters of the Windows folder, such as "C:".
  EXPECT_EQ(ExpandPathMacros("<WinDrive>\\Data"), WindowsDir().substr(0, 2) + "\\Data");
  EXPECT_EQ(ExpandPathMacros("<ThisDir>\\helpers"), wintest::ExeFolder() + "\\helpers");
}

TEST(PathMacrosWin, ShellFolders) {
  const std::string appData = ShellFolder(CSIDL_APPDATA);
  const std::string programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
  ASSERT_FALSE(appData.empty());
  ASSERT_FALSE(programFiles.empty());
  EXPECT_EQ(ExpandPathMacros("$(CSIDL_APPDATA)\\Acme"), appData + "\\Acme");
  EXPECT_EQ(ExpandPathMacros("<ProgramFilesDir>\\Acme"), programFiles + "\\Acme");
  EXPECT_EQ(ExpandPathMacros("<CommonFilesDir>"), ShellFolder(CSIDL_PROGRAM_FILES_COMMON));
  // Both macros map to the same CSIDL, 5.
  EXPECT_EQ(ExpandPathMacros("$(CSIDL_MYDOCUMENTS)"), ExpandPathMacros("$(CSIDL_PERSONAL)"));
  EXPECT_EQ(GetSpecialFolder(CSIDL_APPDATA), appData);
}

TEST(PathMacrosWin, RegistryFolders) {
  const char key[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  // An empty default makes a missing value expand to just "\\Acme".
  const std::string common = ReadRegistryString(RegistryRoot::LocalMachine, key, "Common AppData", "");
  const std::string user = ReadRegistryString(RegistryRoot::CurrentUser, key, "AppData", "");
  EXPECT_EQ(ExpandPathMacros("<AppDataAll>\\Acme"), common + "\\Acme");
  EXPECT_EQ(ExpandPathMacros("<AppDataCU>\\Acme"), user + "\\Acme");
  // A key that does not exist returns the given default.
  EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, "Software\\No\\Such\\Key", "v", "dflt"), "dflt");
}

}  // namespace
}  // namespace satchel
