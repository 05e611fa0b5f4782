/*
 * Shows the shell's folder browser; its callback gets a pointer to a TBrowseDlgInit on the
 * caller's stack, and once the browser has opened it sets the title and centres the window.
 */
#include <windows.h>
#include <shlobj.h>

#include "dialogs/folder_dlg.h"

namespace satchel {

namespace {

int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    const auto* init = reinterpret_cast<const TBrowseDlgInit*>(data);
    if (!init->Title.empty()) SetWindowTextA(browser, init->Title.c_str());
    CenterWindow(init->Owner, reinterpret_cast<WindowHandle>(browser));
  }
  return 0;
}

}  // namespace

bool BrowseForFolder(WindowHandle owner, const std::string& title, const std::string& prompt,
                     std::string& folder, const std::string&, const std::string&) {
  // init stays alive until SHBrowseForFolderA returns, so every callback that reads it through
  // lParam finds it valid.
  TBrowseDlgInit init{owner, title, prompt};
  char displayName[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = reinterpret_cast<HWND>(owner);
  info.pidlRoot = nullptr;
  info.pszDisplayName = displayName;
  info.lpszTitle = init.Prompt.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = &BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&init);
  LPITEMIDLIST items = SHBrowseForFolderA(&info);
  if (!items) return false;
  char path[MAX_PATH + 1] = {};
  // A chosen item without a file-system path yields false, and folder keeps its old value.
  const bool found = SHGetPathFromIDListA(items, path) != FALSE;
  // Freed in every case, also when the item had no file-system path.
  CoTaskMemFree(items);
  if (found) folder = path;
  return found;
}

}  // namespace satchel
