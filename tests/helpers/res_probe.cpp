// res_probe FILE [--dialogs] [TYPE:NAME...]
//
// Loads FILE as a data file (as the setup opens a package module) and reports
// what the Windows resource functions see in it, one line each:
//   res TYPE NAME LANG SIZE FNV      every resource, by EnumResource*
//   found TYPE:NAME SIZE FNV         a resource asked for, by FindResourceA
//   missing TYPE:NAME
//   dialog NAME created|failed N     each dialog template, built hidden
// TYPE and NAME print as "#N" for numbers. FNV is the 32-bit FNV-1a of the
// data, as the native pe_tool prints it. Exit 0 when FILE loaded and every
// asked resource was found and every dialog was created.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

HMODULE g_module = nullptr;
bool g_ok = true;

uint32_t Fnv1a(const BYTE* data, DWORD size) {
  uint32_t hash = 2166136261u;
  for (DWORD i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

std::string IdText(LPCSTR id) {
  if (IS_INTRESOURCE(id)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(id));
  return id;
}

// "10" or "#10" is a number, anything else a name.
std::vector<char> IdArg(const std::string& text, LPCSTR* id) {
  std::string digits = text[0] == '#' ? text.substr(1) : text;
  if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
    *id = MAKEINTRESOURCEA(std::stoi(digits));
    return {};
  }
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  *id = nullptr;
  return buffer;
}

bool DataOf(HRSRC res, const BYTE** data, DWORD* size) {
  HGLOBAL handle = res ? LoadResource(g_module, res) : nullptr;
  *data = handle ? static_cast<const BYTE*>(LockResource(handle)) : nullptr;
  *size = res ? SizeofResource(g_module, res) : 0;
  return *data != nullptr || (res && *size == 0);
}

BOOL CALLBACK OnLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD lang, LONG_PTR) {
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!DataOf(FindResourceExA(module, type, name, lang), &data, &size)) {
    std::printf("unreadable %s %s %u\n", IdText(type).c_str(), IdText(name).c_str(), lang);
    g_ok = false;
    return TRUE;
  }
  std::printf("res %s %s %u %lu %08x\n", IdText(type).c_str(), IdText(name).c_str(), lang,
              static_cast<unsigned long>(size), Fnv1a(data, size));
  return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR) {
  EnumResourceLanguagesA(module, type, name, OnLanguage, 0);
  return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR) {
  EnumResourceNamesA(module, type, OnName, 0);
  return TRUE;
}

INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Builds the dialog from a copy of its template with WS_VISIBLE cleared, so
// that nothing shows; the controls and the icons they name are created.
BOOL CALLBACK OnDialog(HMODULE module, LPCSTR, LPSTR name, LONG_PTR) {
  const BYTE* data = nullptr;
  DWORD size = 0;
  const std::string text = IdText(name);
  if (!DataOf(FindResourceA(module, name, MAKEINTRESOURCEA(5)), &data, &size) || size < 8) {
    std::printf("dialog %s failed unreadable\n", text.c_str());
    g_ok = false;
    return TRUE;
  }
  std::vector<BYTE> copy(data, data + size);
  const bool extended = copy[0] == 1 && copy[1] == 0 && copy[2] == 0xff && copy[3] == 0xff;
  DWORD style = 0;
  const size_t styleAt = extended ? 12 : 0;
  memcpy(&style, &copy[styleAt], sizeof style);
  style &= ~WS_VISIBLE;
  memcpy(&copy[styleAt], &style, sizeof style);
  HWND dialog = CreateDialogIndirectParamA(module, reinterpret_cast<LPCDLGTEMPLATEA>(copy.data()), nullptr,
                                           QuietDialogProc, 0);
  if (dialog) {
    std::printf("dialog %s created\n", text.c_str());
    DestroyWindow(dialog);
  } else {
    std::printf("dialog %s failed %lu\n", text.c_str(), GetLastError());
    g_ok = false;
  }
  return TRUE;
}

void Probe(const std::string& spec) {
  const size_t colon = spec.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == spec.size()) {
    std::printf("bad argument %s\n", spec.c_str());
    g_ok = false;
    return;
  }
  LPCSTR type = nullptr;
  LPCSTR name = nullptr;
  const std::vector<char> typeText = IdArg(spec.substr(0, colon), &type);
  const std::vector<char> nameText = IdArg(spec.substr(colon + 1), &name);
  if (!type) type = typeText.data();
  if (!name) name = nameText.data();
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (DataOf(FindResourceA(g_module, name, type), &data, &size)) {
    std::printf("found %s %lu %08x\n", spec.c_str(), static_cast<unsigned long>(size), Fnv1a(data, size));
  } else {
    std::printf("missing %s\n", spec.c_str());
    g_ok = false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: res_probe FILE [--dialogs] [TYPE:NAME...]\n");
    return 2;
  }
  g_module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!g_module) {
    std::printf("load failed %lu\n", GetLastError());
    return 1;
  }
  EnumResourceTypesA(g_module, OnType, 0);
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--dialogs") {
      EnumResourceNamesA(g_module, MAKEINTRESOURCEA(5), OnDialog, 0);
    } else {
      Probe(argv[i]);
    }
  }
  std::fflush(stdout);
  FreeLibrary(g_module);
  return g_ok ? 0 : 1;
}
