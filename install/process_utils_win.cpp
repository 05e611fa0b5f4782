/*
 * Provides the Win32 half of the process helpers: CreateProcessA starts, the wait loop, message
 * boxes, locale queries and window centring. Both starters take their line and working folder from
 * BuildCommandLine and hand CreateProcessA a writable copy of the line. StartProcess gives both
 * handles to the caller's ProcessInfo or closes them. RunAndWait keeps only the process handle,
 * owned by TKernelHandle, and polls it until the program ends.
 */
#include <windows.h>

#include <vector>

#include "install/handle_win.h"
#include "install/process_utils.h"

namespace satchel {

namespace {

// CreateProcessA may write into the command line it is given.
std::vector<char> MutableText(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  // A vector adds no terminator, but CreateProcessA reads a C string.
  buffer.push_back('\0');
  return buffer;
}

}  // namespace

bool StartProcess(const std::string& program, const std::string& parameters,
                  const std::string& folder, ProcessInfo* info, uint32_t creationFlags,
                  int showCommand) {
  const CommandLine command = BuildCommandLine(program, parameters, folder);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  // A hidden window (0) turns the busy cursor off, and any other show command forces it on.
  // wShowWindow only takes effect because STARTF_USESHOWWINDOW is set.
  startup.dwFlags = STARTF_USESHOWWINDOW |
                    (showCommand == 0 ? STARTF_FORCEOFFFEEDBACK : STARTF_FORCEONFEEDBACK);
  startup.wShowWindow = static_cast<WORD>(showCommand);
  PROCESS_INFORMATION process = {};
  std::vector<char> line = MutableText(command.Line);
  // With no application name, Windows takes the program from the first token of the line, which is
  // why paths with blanks are quoted. An empty folder makes the child start in this process's
  // current folder.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE,
                      creationFlags ? creationFlags : NORMAL_PRIORITY_CLASS, nullptr,
                      command.Folder.empty() ? nullptr : command.Folder.c_str(), &startup,
                      &process))
    return false;
  // The caller then owns both handles and must close them.
  if (info) {
    info->Process = process.hProcess;
    info->Thread = process.hThread;
    info->ProcessId = process.dwProcessId;
    info->ThreadId = process.dwThreadId;
  } else {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return true;
}

int32_t RunAndWait(const std::string& program, const std::string& parameters,
                   uint32_t startupFlags, uint32_t idleWaitMs, CancelCallback cancel,
                   void* userValue, bool highPriority, int showCommand) {
  const CommandLine command = BuildCommandLine(program, parameters, std::string());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = startupFlags;
  startup.wShowWindow = static_cast<WORD>(showCommand);
  PROCESS_INFORMATION info = {};
  std::vector<char> line = MutableText(command.Line);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                      highPriority ? HIGH_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS, nullptr,
                      command.Folder.empty() ? nullptr : command.Folder.c_str(), &startup, &info))
    return -1;
  // The thread handle is never used, so it is closed at once.
  CloseHandle(info.hThread);
  TKernelHandle process(info.hProcess);
  // The idle wait's result is ignored, so a timeout or a program without a message loop just moves
  // on to polling.
  WaitForInputIdle(process.Get(), idleWaitMs);
  DWORD exitCode = 0;
  // Each pass waits up to 50 ms and then asks cancel. After TerminateProcess, the loop continues
  // until the query no longer reports STILL_ACTIVE, and 0 is returned.
  while (GetExitCodeProcess(process.Get(), &exitCode) && exitCode == STILL_ACTIVE) {
    WaitForSingleObject(process.Get(), 50);
    if (cancel && cancel(userValue)) TerminateProcess(process.Get(), 0);
  }
  return static_cast<int32_t>(exitCode);
}

int SystemMessageBox(void* owner, const std::string& text, const std::string& caption,
                     uint32_t flags) {
  return MessageBoxA(static_cast<HWND>(owner), text.c_str(), caption.c_str(), flags);
}

void ErrorBeep() { MessageBeep(MB_ICONERROR); }

bool IsRightToLeftLocale() { return GetSystemMetrics(SM_MIDEASTENABLED) != 0; }

void SystemNumberSeparators(char& thousands, char& decimal) {
  char text[8] = {};
  // Only the first character of each separator is kept. An empty thousands separator stores 0,
  // which GroupThousands treats as none; an empty decimal separator keeps the default.
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, text, sizeof text) > 0) thousands = text[0];
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, sizeof text) > 0 && text[0])
    decimal = text[0];
}

void PlaceWindowCentred(void* referenceWindow, void* window) {
  HWND hwnd = static_cast<HWND>(window);
  RECT own;
  if (!GetWindowRect(hwnd, &own)) return;
  RECT reference;
  int32_t boundsWidth, boundsHeight;
  // With a reference window, the bounds are the virtual screen's size. Without one, the work area
  // serves as both reference and bounds.
  if (referenceWindow) {
    if (!GetWindowRect(static_cast<HWND>(referenceWindow), &reference)) return;
    boundsWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    boundsHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  } else {
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &reference, 0)) return;
    boundsWidth = reference.right - reference.left;
    boundsHeight = reference.bottom - reference.top;
  }
  Rect ref{reference.left, reference.top, reference.right, reference.bottom};
  Point p = CentredPosition(ref, own.right - own.left, own.bottom - own.top, boundsWidth,
                            boundsHeight);
  // This only moves the window; its size, z-order and activation stay as they were.
  SetWindowPos(hwnd, nullptr, p.X, p.Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace satchel
