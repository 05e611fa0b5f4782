// dialog_probe MODULE TEMPLATE
//
// Shows the dialog template TEMPLATE of MODULE (loaded as a data file, the
// way the setup loads a dialog library) through DialogBoxParamA and reports
// on stdout what the dialog manager built, for a driver outside Wine to act
// on and check:
//   title "..."                    the window title
//   control ID CLASS "TEXT"        each child, in creation order
//   mismatch ...                   a child that differs from the expected table
//   controls match|controls differ
//   at ID X Y                      screen centre of each button
//   painted                        the dialog and its children have painted
//   edit ID "TEXT" / checked ID    state when a button ended the dialog
//   result N                       what DialogBoxParamA returned
// Any button click or the Enter/Esc commands (ids 1..8) end the dialog with
// that id. Exit code 0 when the dialog ran and was ended by a command.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "tests/resources/expected_templates.h"

namespace {

using satchel::test::ExpectedTemplate;

const ExpectedTemplate* g_expected = nullptr;

std::string WindowText(HWND w) {
  char buf[1024] = "";
  GetWindowTextA(w, buf, sizeof buf);
  return buf;
}

std::string ClassOf(HWND w) {
  char buf[256] = "";
  GetClassNameA(w, buf, sizeof buf);
  return buf;
}

// The class a comctl32 v6 window reports may carry a version prefix
// ("6.0.2600.2180!Button"); compare the plain name.
std::string PlainClass(const std::string& cls) {
  const size_t bang = cls.rfind('!');
  return bang == std::string::npos ? cls : cls.substr(bang + 1);
}

bool CheckControls(HWND dlg) {
  bool ok = true;
  size_t index = 0;
  for (HWND child = GetWindow(dlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT), ++index) {
    const int id = static_cast<short>(GetDlgCtrlID(child));
    const std::string cls = PlainClass(ClassOf(child));
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    const bool isIcon = lstrcmpiA(cls.c_str(), "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON;
    const bool hasIcon = isIcon && SendMessageA(child, STM_GETICON, 0, 0) != 0;
    const std::string text = isIcon ? "" : WindowText(child);
    std::printf("control %d %s \"%s\"%s%s\n", id, cls.c_str(), text.c_str(),
                (style & WS_VISIBLE) ? "" : " hidden", hasIcon ? " icon" : "");
    if (!g_expected) continue;
    if (index >= g_expected->controls.size()) {
      std::printf("mismatch: unexpected control %d\n", id);
      ok = false;
      continue;
    }
    const auto& want = g_expected->controls[index];
    if (id != want.id) std::printf("mismatch: control %zu has id %d, want %d\n", index, id, want.id), ok = false;
    if (lstrcmpiA(cls.c_str(), want.cls) != 0)
      std::printf("mismatch: control %d has class %s, want %s\n", id, cls.c_str(), want.cls), ok = false;
    if (isIcon && !hasIcon) std::printf("mismatch: control %d shows no icon\n", id), ok = false;
    if (!isIcon && text != want.text)
      std::printf("mismatch: control %d has text \"%s\", want \"%s\"\n", id, text.c_str(), want.text), ok = false;
    if (bool(style & WS_VISIBLE) != bool(want.style & WS_VISIBLE))
      std::printf("mismatch: control %d visibility\n", id), ok = false;
  }
  if (g_expected && index != g_expected->controls.size()) {
    std::printf("mismatch: %zu controls, want %zu\n", index, g_expected->controls.size());
    ok = false;
  }
  if (g_expected && WindowText(dlg) != g_expected->title) ok = false;
  return ok;
}

void PrintButtonCentres(HWND dlg) {
  for (HWND child = GetWindow(dlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (lstrcmpiA(PlainClass(ClassOf(child)).c_str(), "Button") != 0) continue;
    RECT r;
    GetWindowRect(child, &r);
    std::printf("at %d %ld %ld\n", static_cast<short>(GetDlgCtrlID(child)), (r.left + r.right) / 2,
                (r.top + r.bottom) / 2);
  }
}

void PrintFinalState(HWND dlg) {
  for (HWND child = GetWindow(dlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::string cls = PlainClass(ClassOf(child));
    const int id = static_cast<short>(GetDlgCtrlID(child));
    if (lstrcmpiA(cls.c_str(), "Edit") == 0) std::printf("edit %d \"%s\"\n", id, WindowText(child).c_str());
    const LONG type = GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK;
    if (lstrcmpiA(cls.c_str(), "Button") == 0 && type == BS_AUTORADIOBUTTON &&
        SendMessageA(child, BM_GETCHECK, 0, 0) == BST_CHECKED)
      std::printf("checked %d\n", id);
  }
}

INT_PTR CALLBACK ProbeProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      std::printf("title \"%s\"\n", WindowText(dlg).c_str());
      std::printf("%s\n", CheckControls(dlg) ? "controls match" : "controls differ");
      PrintButtonCentres(dlg);
      // Timer messages come after every pending paint, so the first tick
      // means the dialog is on screen with its children drawn.
      SetTimer(dlg, 1, 50, nullptr);
      return TRUE;
    case WM_TIMER:
      KillTimer(dlg, 1);
      std::printf("painted\n");
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (HIWORD(wParam) == BN_CLICKED && id >= IDOK && id <= IDCLOSE) {
        PrintFinalState(dlg);
        EndDialog(dlg, id);
        return TRUE;
      }
      return FALSE;
    }
  }
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 3) {
    std::fprintf(stderr, "usage: dialog_probe MODULE TEMPLATE\n");
    return 2;
  }
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_ANIMATE_CLASS | ICC_LISTVIEW_CLASSES |
                                              ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
  HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    std::printf("cannot load %s: error %lu\n", argv[1], GetLastError());
    return 2;
  }
  g_expected = satchel::test::FindExpectedTemplate(argv[2]);
  if (!g_expected) std::printf("no expected table for %s\n", argv[2]);
  const INT_PTR result = DialogBoxParamA(module, argv[2], nullptr, ProbeProc, 0);
  const DWORD error = GetLastError();
  std::printf("result %d\n", static_cast<int>(result));
  if (result == -1) std::printf("error %lu\n", error);
  FreeLibrary(module);
  return result > 0 && g_expected ? 0 : 1;
}
