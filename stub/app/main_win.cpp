// Entry point of the stub: runs the setup and ends the process with its exit
// code. Nothing runs after TerminateProcess.
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "client/client_library_win.h"
#include "stub/run_flow.h"
#include "stub/run_state.h"
#include "stub/setup_host_win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::vector<std::string> arguments;
  for (int i = 1; i < __argc; ++i) arguments.emplace_back(__argv[i]);
  satchel::SetNowTextFunc(&satchel::Win32NowText);
  int32_t exitCode = 0;
  {
    satchel::TWin32SetupHost host;
    satchel::TWin32ClientLibraryLoader clientLoader;
    exitCode = satchel::RunSetup(host, &clientLoader, arguments);
  }
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  return exitCode;
}
