// Entry point of the stub.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}
