/*
 * Tests write access by really creating and removing things: a temporary file in each expanded
 * folder and a test value in each registry key. Any folder or key that a probe had to create is
 * removed again. TestWriteAccess stops at the first probe that fails.
 */
#include "stub/access_test.h"

#include <windows.h>

#include "install/file_utils.h"

namespace satchel {

namespace {

const char* const kTestValue = "CheckWriteKey.TestValue";

bool CheckWriteKey(HKEY root, const char* path) {
  HKEY key = nullptr;
  bool created = false;
  // An existing key is left in place. A missing key is created only for the test and deleted
  // afterwards.
  if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    RegCloseKey(key);
  } else {
    if (RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
    RegCloseKey(key);
    created = true;
  }
  bool ok = false;
  // The key is reopened with write access. The probe counts only when both setting and deleting
  // the value succeed.
  if (RegOpenKeyExA(root, path, 0, KEY_READ | KEY_WRITE, &key) == ERROR_SUCCESS) {
    ok = RegSetValueExA(key, kTestValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kTestValue),
                        static_cast<DWORD>(lstrlenA(kTestValue) + 1)) == ERROR_SUCCESS &&
         RegDeleteValueA(key, kTestValue) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  // Only a key that this call created is deleted.
  if (created) RegDeleteKeyA(root, path);
  return ok;
}

}  // namespace

bool CheckWriteFolder(TSetupHost& host, const std::string& macro) {
  const std::string folder = host.ExpandPathMacros(macro);
  StringList created;
  // Missing folders are created and recorded in created, so they can be removed afterwards.
  if (!ForceFolders(folder, &created)) return false;
  bool ok = false;
  if (FolderExists(folder)) {
    const std::string probe = CreateTempFileName(folder);
    // CREATE_NEW fails rather than overwriting when the name already exists.
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ok = file != INVALID_HANDLE_VALUE;
    if (ok) {
      CloseHandle(file);
      DeleteFileA(probe.c_str());
    }
  }
  // Folders are removed newest first, so each child goes before its parent.
  for (auto it = created.rbegin(); it != created.rend(); ++it) RemoveFolder(*it);
  return ok;
}

bool TestWriteAccess(TSetupHost& host) {
  return CheckWriteFolder(host, "<ProgramFilesDir>") && CheckWriteFolder(host, "<WindowsDir>") &&
         CheckWriteFolder(host, "<SystemDir>") && CheckWriteKey(HKEY_CURRENT_USER, "Software") &&
         CheckWriteKey(HKEY_LOCAL_MACHINE, "Software") && CheckWriteKey(HKEY_CLASSES_ROOT, "Classes");
}

}  // namespace satchel
