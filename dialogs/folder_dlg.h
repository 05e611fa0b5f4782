// The shell's folder browser with our own window title and centring.
#pragma once

#include <string>

#include "dialogs/dialog_obj.h"

namespace satchel {

// What the browser's callback needs while the browser opens.
struct TBrowseDlgInit {
  WindowHandle Owner = 0;  // window to centre on; 0: the screen
  std::string Title;       // empty keeps the system's title
  std::string Prompt;      // instruction above the folder tree
};

// True when the user chose a folder with a file-system path, which is then
// stored in folder; otherwise folder is left as it was. The old value does
// not preselect anything. The captions are accepted and not used.
bool BrowseForFolder(WindowHandle owner, const std::string& title, const std::string& prompt,
                     std::string& folder, const std::string& cancelCaption,
                     const std::string& okCaption);

}  // namespace satchel
