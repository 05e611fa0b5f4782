// The dialog templates the stub must carry, control by control: the tables
// the setup and component dialogs are written against. Used by the template
// test (compiled bytes) and by the dialog probe (live controls).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <vector>

namespace satchel::test {

// One control as it must appear in a compiled template. x, y, w and h are in dialog units, cls is
// compared case-insensitively, and style must match bit for bit. An id of -1 marks a label that no
// code addresses.
struct ExpectedControl {
  int id;
  const char* cls;
  const char* text;
  int x, y, w, h;
  DWORD style;
};

// One dialog resource. name is the resource name looked up in the stub, and extended says whether
// the template is the DIALOGEX form. controls must be listed in template order, because the test
// matches them by index rather than by id.
struct ExpectedTemplate {
  const char* name;
  const char* title;
  bool extended;
  int w, h;
  DWORD style;
  std::vector<ExpectedControl> controls;
};

// Base style of the setup dialogs. Each template adds its own system-menu, modal or alignment bits
// on top, and the result must equal the compiled style exactly.
constexpr DWORD kSetupStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_SETFONT | DS_MODALFRAME;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// WS_GROUP starts a new group for every static label, so each label ends the tab group of the
// controls before it.
constexpr DWORD kStaticText = kChild | SS_LEFT | WS_GROUP;
constexpr DWORD kIcon = kChild | SS_ICON;
constexpr DWORD kDefButton = kChild | BS_DEFPUSHBUTTON;
constexpr DWORD kButton = kChild | BS_PUSHBUTTON;

// The table is built once, on the first call, as a function-local static, so pointers into it stay
// valid for the whole run. Styles are spelled out per control: controls 105 and 106 of
// INET_SETUP_DLG carry no WS_VISIBLE, so the exact comparison requires them to start hidden.
inline const std::vector<ExpectedTemplate>& ExpectedTemplates() {
  static const std::vector<ExpectedTemplate> templates = {
      {"DLG_PASSWORD", "Decrypting Files", false, 220, 75, kSetupStyle | WS_SYSMENU | DS_SYSMODAL,
       {
           {11, "EDIT", "", 33, 25, 180, 12, kChild | WS_BORDER | WS_TABSTOP | ES_PASSWORD | ES_NOHIDESEL | ES_AUTOHSCROLL},
           {1, "BUTTON", "OK", 109, 54, 50, 14, kDefButton},
           {2, "BUTTON", "Cancel", 163, 54, 50, 14, kButton},
           {10, "STATIC", "", 33, 11, 180, 10, kStaticText | WS_TABSTOP},
           {13, "STATIC", "PSWICON", 6, 11, 18, 20, kIcon},
           {12, "STATIC", "", 33, 41, 180, 10, kStaticText},
       }},
      {"DLG_PROGRESS", "Progress", false, 228, 67, kSetupStyle | WS_SYSMENU | DS_ABSALIGN,
       {
           {10, "STATIC", "Text", 33, 9, 168, 27, kStaticText},
           {13, "STATIC", "MAINICON", 7, 9, 18, 20, kIcon},
           {104, "msctls_progress32", "", 11, 45, 154, 8, kChild},
           {2, "BUTTON", "Cancel", 173, 45, 45, 14, kButton},
       }},
      {"DLG_NOTIFY", "Message", false, 203, 66, kSetupStyle | WS_SYSMENU | DS_ABSALIGN,
       {
           {1, "BUTTON", "OK", 143, 46, 50, 14, kDefButton | WS_TABSTOP},
           {10, "STATIC", "Text", 36, 8, 160, 35, kStaticText},
           {13, "STATIC", "MAINICON", 9, 8, 20, 20, kIcon},
       }},
      {"DLG_LICENSE", "License Agreement", false, 277, 272, kSetupStyle,
       {
           {10, "EDIT", "", 6, 6, 264, 222,
            kChild | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_GROUP | WS_TABSTOP},
           {-1, "STATIC",
            "Do you accept all of the terms of the preceding License Agreement? If you choose No, "
            "Setup will close. To continue you must accept this agreement.",
            8, 233, 260, 18, kChild | SS_LEFT},
           {6, "BUTTON", "&Yes", 163, 255, 50, 14, kButton | WS_TABSTOP},
           {7, "BUTTON", "&No", 220, 255, 50, 14, kButton | WS_TABSTOP},
       }},
      {"DLG_CONFIRM", "Cofirmation", false, 233, 66, kSetupStyle | WS_SYSMENU | DS_ABSALIGN,
       {
           {6, "BUTTON", "Yes", 121, 46, 50, 14, kDefButton | WS_TABSTOP},
           {7, "BUTTON", "No", 176, 46, 50, 14, kButton | WS_TABSTOP},
           {10, "STATIC", "Text", 37, 10, 191, 35, kStaticText},
           {13, "STATIC", "MAINICON", 7, 10, 18, 20, kIcon},
       }},
      {"INET_SETUP_DLG", "Internet Setup", true, 281, 158,
       WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
           WS_MAXIMIZEBOX | DS_SETFONT | DS_ABSALIGN,
       {
           {1, "BUTTON", "OK", 226, 12, 47, 14, kDefButton | WS_TABSTOP},
           {2, "BUTTON", "Cancel", 226, 30, 47, 14, kButton | WS_TABSTOP},
           {103, "STATIC", "", 39, 14, 178, 65, kStaticText},
           {105, "STATIC", "", 21, 41, 175, 10, WS_CHILD | SS_LEFT | WS_GROUP},
           {106, "STATIC", "", 21, 65, 175, 10, WS_CHILD | SS_LEFT | WS_GROUP},
           {100, "STATIC", "MAINICON", 9, 13, 20, 20, kIcon},
           {101, "SysListView32", "", 2, 82, 262, 58, kChild | LVS_REPORT | WS_BORDER | WS_TABSTOP},
           {102, "msctls_statusbar32", "", 4, 144, 260, 11, kChild},
           {104, "msctls_progress32", "", 21, 54, 184, 8, kChild},
       }},
      {"NEED_DOWNLOAD_DLG", "Internet Setup", true, 236, 130,
       WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME,
       {
           {1, "BUTTON", "OK", 121, 111, 50, 14, kDefButton | WS_TABSTOP},
           {2, "BUTTON", "Cancel", 179, 111, 50, 14, kButton | WS_TABSTOP},
           {101, "BUTTON", "&Download automatically from the Internet", 34, 55, 192, 12, kChild | BS_AUTORADIOBUTTON},
           {102, "BUTTON", "Download &manually, show me how...", 34, 69, 193, 12, kChild | BS_AUTORADIOBUTTON},
           {103, "BUTTON", "&Use local files that I have downloaded", 34, 84, 194, 12, kChild | BS_AUTORADIOBUTTON},
           {150, "STATIC", "MAINICON", 9, 11, 20, 20, kIcon},
           {100, "STATIC",
            "Internet Setup detected that in order to use %s on your computer, you need to install additional "
            "components.\r\n\r\nHow do you want to proceed?",
            35, 11, 192, 41, kStaticText},
       }},
  };
  return templates;
}

// Returns the first entry whose name matches case-insensitively, as resource names match, and
// nullptr for an unknown name. The returned pointer refers into the static table and is never
// freed.
inline const ExpectedTemplate* FindExpectedTemplate(const char* name) {
  for (const auto& t : ExpectedTemplates())
    if (lstrcmpiA(t.name, name) == 0) return &t;
  return nullptr;
}

}  // namespace satchel::test
