// A host program for the setup's host-window protocol: creates a window,
// starts a command line with "/wnd:<handle>" appended, records every
// WM_SETUP_NOTIFY (WM_USER + 100) it receives and answers the questions as
// told. Ends when the started program has ended, with its exit code.
//
//   host_window.exe [options] -- PROGRAM [ARGS...]
//     --out FILE         write the record to FILE (default: stdout)
//     --sync             answer 1 to code 1 (progress is then sent, not posted)
//     --stop-at P        answer 1 (stop) to a sent progress at position >= P
//     --license accept   answer 1 to code 2 and 1 to code 3
//     --license reject   answer 1 to code 2 and 0 to code 3
//                        (without --license code 2 is answered 0: the setup asks)
//
// One record line per message, in arrival order:
//   code=C lparam=L sent=0|1 answer=A
// and at the end "exit=N".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr UINT WM_SETUP_NOTIFY = WM_USER + 100;

struct Options {
  bool Synchronous = false;
  long StopAt = -1;
  int LicenseOwned = 0;     // answer to code 2
  int LicenseAccepted = 0;  // answer to code 3
  FILE* Out = stdout;
} g_options;

LRESULT Answer(WPARAM code, LPARAM lParam) {
  switch (code) {
    case 0:
      return g_options.StopAt >= 0 && lParam >= g_options.StopAt ? 1 : 0;
    case 1:
      return g_options.Synchronous ? 1 : 0;
    case 2:
      return g_options.LicenseOwned;
    case 3:
      return g_options.LicenseAccepted;
    default:
      return 0;
  }
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_SETUP_NOTIFY) return DefWindowProcA(window, message, wParam, lParam);
  const bool sent = InSendMessage() != FALSE;
  const LRESULT answer = Answer(wParam, lParam);
  std::fprintf(g_options.Out, "code=%lu lparam=%ld sent=%d answer=%ld\n",
               static_cast<unsigned long>(wParam), static_cast<long>(lParam), sent ? 1 : 0,
               static_cast<long>(answer));
  std::fflush(g_options.Out);
  return answer;
}

std::string Quote(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

void DrainMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

int Usage() {
  std::fprintf(stderr, "usage: host_window.exe [--out FILE] [--sync] [--stop-at P] "
                       "[--license accept|reject] -- PROGRAM [ARGS...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--") {
      ++i;
      break;
    } else if (option == "--sync") {
      g_options.Synchronous = true;
    } else if (option == "--stop-at" && i + 1 < argc) {
      g_options.StopAt = std::atol(argv[++i]);
    } else if (option == "--license" && i + 1 < argc) {
      const std::string answer = argv[++i];
      g_options.LicenseOwned = 1;
      g_options.LicenseAccepted = answer == "accept" ? 1 : 0;
    } else if (option == "--out" && i + 1 < argc) {
      g_options.Out = std::fopen(argv[++i], "w");
      if (!g_options.Out) return Usage();
    } else {
      return Usage();
    }
  }
  if (i >= argc) return Usage();

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &HostProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = "SatchelTestHost";
  RegisterClassA(&windowClass);
  HWND host = CreateWindowA("SatchelTestHost", "Satchel Test Host", WS_OVERLAPPEDWINDOW, 0, 0,
                            200, 100, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!host) return 1;

  std::string commandLine;
  for (; i < argc; ++i) commandLine += Quote(argv[i]) + " ";
  commandLine += "/wnd:" + std::to_string(reinterpret_cast<uintptr_t>(host));

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "host_window: cannot start %s\n", commandLine.c_str());
    return 1;
  }
  CloseHandle(process.hThread);
  while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) ==
         WAIT_OBJECT_0 + 1) {
    DrainMessages();
  }
  DrainMessages();  // milestones posted just before the program ended
  DWORD exitCode = 1;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  std::fprintf(g_options.Out, "exit=%lu\n", static_cast<unsigned long>(exitCode));
  std::fflush(g_options.Out);
  DestroyWindow(host);
  return static_cast<int>(exitCode);
}
