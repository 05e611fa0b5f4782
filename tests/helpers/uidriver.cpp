// A UI driver that runs inside the same Wine as the program under test and
// works on its windows directly: finds a top-level window by title or class,
// reads control texts and states, types, presses buttons and keys, waits.
//
//   uidriver.exe wait-window WIN [ms]        a visible window matches (prints its handle)
//   uidriver.exe wait-gone WIN [ms]          no visible window matches any more
//   uidriver.exe exists WIN                  exit 0 when a visible window matches
//   uidriver.exe text WIN [ID]               prints the window's or the control's text
//   uidriver.exe wait-text WIN ID TEXT [ms]  the control's text equals TEXT
//   uidriver.exe type WIN ID TEXT            types TEXT into the control (WM_CHAR)
//   uidriver.exe settext WIN ID TEXT         replaces the control's text
//   uidriver.exe click WIN ID                presses a button (refused when disabled)
//   uidriver.exe command WIN ID              posts WM_COMMAND ID to the window
//   uidriver.exe key WIN Return|Escape|Tab   posts a key press to the window
//   uidriver.exe enabled WIN ID              prints 1 or 0
//   uidriver.exe progress WIN ID             prints the progress bar's position
//   uidriver.exe info WIN                    prints style facts and placement
//   uidriver.exe list WIN                    prints every child: id, class, enabled, text
//
// WIN is an exact window title, or "class:NAME" for a window class. Exit
// codes: 0 done, 1 not found or timed out, 2 usage, 3 refused.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD SendTimeoutMs = 15000;
constexpr DWORD DefaultWaitMs = 10000;

struct WindowQuery {
  std::string Title;
  std::string ClassName;
  bool ByClass = false;
  HWND Found = nullptr;
};

WindowQuery ParseWindow(const char* spec) {
  WindowQuery query;
  if (std::strncmp(spec, "class:", 6) == 0) {
    query.ByClass = true;
    query.ClassName = spec + 6;
  } else {
    query.Title = spec;
  }
  return query;
}

std::string WindowText(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, SendTimeoutMs, &length))
    return std::string();
  std::vector<char> buffer(length + 2, '\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                      SMTO_NORMAL, SendTimeoutMs, &copied);
  return std::string(buffer.data());
}

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  auto* query = reinterpret_cast<WindowQuery*>(data);
  if (!IsWindowVisible(window)) return TRUE;
  const bool match = query->ByClass ? ClassOf(window) == query->ClassName
                                    : WindowText(window) == query->Title;
  if (!match) return TRUE;
  query->Found = window;
  return FALSE;
}

HWND FindTopWindow(const char* spec) {
  WindowQuery query = ParseWindow(spec);
  EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&query));
  return query.Found;
}

HWND WaitWindow(const char* spec, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (HWND window = FindTopWindow(spec)) return window;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(50);
  }
}

DWORD ParseMs(int argc, char** argv, int index) {
  return argc > index ? static_cast<DWORD>(std::strtoul(argv[index], nullptr, 10)) : DefaultWaitMs;
}

int Fail(const char* what, const char* detail) {
  std::fprintf(stderr, "uidriver: %s: %s\n", what, detail);
  return 1;
}

// The window must be there already; commands that change state do not wait.
HWND RequireWindow(const char* spec) {
  HWND window = WaitWindow(spec, 2000);
  if (!window) std::fprintf(stderr, "uidriver: no window \"%s\"\n", spec);
  return window;
}

HWND RequireItem(HWND window, const char* idText) {
  HWND item = GetDlgItem(window, std::atoi(idText));
  if (!item) std::fprintf(stderr, "uidriver: no control %s\n", idText);
  return item;
}

LRESULT SendWaiting(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, SendTimeoutMs, &result);
  return static_cast<LRESULT>(result);
}

void PrintBlock(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Usage() {
  std::fprintf(stderr, "usage: uidriver.exe COMMAND WIN [ARGS...] (see the source's header)\n");
  return 2;
}

UINT KeyCode(const char* name) {
  if (std::strcmp(name, "Return") == 0) return VK_RETURN;
  if (std::strcmp(name, "Escape") == 0) return VK_ESCAPE;
  if (std::strcmp(name, "Tab") == 0) return VK_TAB;
  if (std::strcmp(name, "Space") == 0) return VK_SPACE;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const char* spec = argv[2];

  if (command == "wait-window") {
    HWND window = WaitWindow(spec, ParseMs(argc, argv, 3));
    if (!window) return Fail("timed out waiting for", spec);
    std::printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    return 0;
  }
  if (command == "wait-gone") {
    const DWORD timeout = ParseMs(argc, argv, 3);
    const DWORD start = GetTickCount();
    while (FindTopWindow(spec)) {
      if (GetTickCount() - start >= timeout) return Fail("still there", spec);
      Sleep(50);
    }
    return 0;
  }
  if (command == "exists") return FindTopWindow(spec) ? 0 : 1;

  HWND window = RequireWindow(spec);
  if (!window) return 1;

  if (command == "text") {
    HWND target = window;
    if (argc > 3 && !(target = RequireItem(window, argv[3]))) return 1;
    PrintBlock(WindowText(target));
    return 0;
  }
  if (command == "wait-text" && argc >= 5) {
    HWND item = RequireItem(window, argv[3]);
    if (!item) return 1;
    const DWORD timeout = ParseMs(argc, argv, 5);
    const DWORD start = GetTickCount();
    while (WindowText(item) != argv[4]) {
      if (GetTickCount() - start >= timeout) {
        std::fprintf(stderr, "uidriver: control %s shows \"%s\"\n", argv[3],
                     WindowText(item).c_str());
        return 1;
      }
      Sleep(50);
    }
    return 0;
  }
  if (command == "type" && argc >= 5) {
    HWND item = RequireItem(window, argv[3]);
    if (!item) return 1;
    for (const char* c = argv[4]; *c; ++c)
      SendWaiting(item, WM_CHAR, static_cast<unsigned char>(*c), 1);
    return 0;
  }
  if (command == "settext" && argc >= 5) {
    HWND item = RequireItem(window, argv[3]);
    if (!item) return 1;
    SendWaiting(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
    return 0;
  }
  if (command == "click" && argc >= 4) {
    HWND item = RequireItem(window, argv[3]);
    if (!item) return 1;
    if (!IsWindowEnabled(item)) {
      std::fprintf(stderr, "uidriver: control %s is disabled\n", argv[3]);
      return 3;
    }
    SendWaiting(item, BM_CLICK, 0, 0);
    return 0;
  }
  if (command == "command" && argc >= 4) {
    return PostMessageA(window, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[3])), 0) ? 0 : 1;
  }
  if (command == "key" && argc >= 4) {
    const UINT key = KeyCode(argv[3]);
    if (!key) return Usage();
    const UINT scan = MapVirtualKeyA(key, 0);
    PostMessageA(window, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageA(window, WM_KEYUP, key, 1 | (scan << 16) | (3u << 30));
    return 0;
  }
  if (command == "enabled" && argc >= 4) {
    HWND item = RequireItem(window, argv[3]);
    if (!item) return 1;
    std::printf("%d\n", IsWindowEnabled(item) ? 1 : 0);
    return 0;
  }
  if (command == "progress" && argc >= 4) {
    HWND item = RequireItem(window, argv[3]);
    if (!item) return 1;
    std::printf("%ld\n", static_cast<long>(SendWaiting(item, PBM_GETPOS, 0, 0)));
    return 0;
  }
  if (command == "info") {
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    const LONG exStyle = GetWindowLongA(window, GWL_EXSTYLE);
    RECT rect{};
    GetWindowRect(window, &rect);
    std::printf("topmost=%d sysmenu=%d caption=%d left=%ld top=%ld width=%ld height=%ld "
                "screen=%dx%d foreground=%d\n",
                (exStyle & WS_EX_TOPMOST) ? 1 : 0, (style & WS_SYSMENU) ? 1 : 0,
                (style & WS_CAPTION) == WS_CAPTION ? 1 : 0, rect.left, rect.top,
                rect.right - rect.left, rect.bottom - rect.top,
                GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CYFULLSCREEN),
                GetForegroundWindow() == window ? 1 : 0);
    return 0;
  }
  if (command == "list") {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      std::printf("%d\t%s\t%d\t%s\n", GetDlgCtrlID(child), ClassOf(child).c_str(),
                  IsWindowEnabled(child) ? 1 : 0, WindowText(child).c_str());
    }
    std::fflush(stdout);
    return 0;
  }
  return Usage();
}
