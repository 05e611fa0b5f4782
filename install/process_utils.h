// Starting programs, the two fixed message boxes, window centring and the
// short texts of log lines and lists. The text and command-line logic is
// portable; process start, message boxes and windows are Win32 (natively
// they answer failure, No, or do nothing).
#pragma once

#include <cstdint>
#include <string>

#include "install/file_utils.h"

namespace satchel {

// Command lines.
// "" for "", "\"text\" " when text holds a blank and does not start with a
// quotation mark, else "text ". The trailing blank separates what follows.
std::string QuoteCommandPart(const std::string& text);

struct CommandLine {
  std::string Folder;  // working folder
  std::string Line;
};
CommandLine BuildCommandLine(const std::string& program, const std::string& parameters,
                             const std::string& folder, IFileSystem& fs = SystemFileSystem());

// Processes. A process-information receiver gets both handles and owns them.
struct ProcessInfo {
  void* Process = nullptr;
  void* Thread = nullptr;
  uint32_t ProcessId = 0;
  uint32_t ThreadId = 0;
};

constexpr int kSwHide = 0;
constexpr int kSwShowNormal = 1;
constexpr int kSwShow = 5;
constexpr uint32_t kStartfUseShowWindow = 0x01;
constexpr uint32_t kStartfForceOnFeedback = 0x40;
constexpr uint32_t kStartfForceOffFeedback = 0x80;

// creationFlags 0 means NORMAL_PRIORITY_CLASS. Handles are not inherited.
bool StartProcess(const std::string& program, const std::string& parameters,
                  const std::string& folder, ProcessInfo* info, uint32_t creationFlags,
                  int showCommand);
// Starts with a normal window and does not wait.
bool StartProgram(const std::string& program, const std::string& parameters,
                  const std::string& folder);

// Asked every 50 ms while waiting; true terminates the program (exit code 0).
using CancelCallback = bool (*)(void* userValue);

// Runs and waits; answers the exit code, or -1 when the program could not be
// started. Handles are inherited; the caller's window messages are not pumped.
int32_t RunAndWait(const std::string& program, const std::string& parameters,
                   int showCommand = kSwShowNormal, CancelCallback cancel = nullptr,
                   void* userValue = nullptr, bool highPriority = false);
int32_t RunAndWait(const std::string& program, const std::string& parameters,
                   uint32_t startupFlags, uint32_t idleWaitMs, CancelCallback cancel,
                   void* userValue, bool highPriority, int showCommand);

// Message boxes (no owner, captions "Confirmation" and "Error"). In batch mode
// nothing is shown: ShowConfirmation records the question (level 0, code
// "Confirmation Message") and answers No; ShowError records the text as an
// error (level 8, code "Error Message"), which raises EAbort and so ends an
// unattended run with exit code 8 rather than letting it report success.
bool ShowConfirmation(const std::string& text, bool convertEscapes);
void ShowError(const std::string& text, bool convertEscapes);
// "\\" protects a following "n"; "\n" becomes CR LF; each protected pair
// becomes one backslash with singleBackslash, else stays two.
std::string ConvertEscapes(const std::string& text, bool singleBackslash);
// MessageBoxA as it is (no batch-mode check); natively answers 0.
int SystemMessageBox(void* owner, const std::string& text, const std::string& caption,
                     uint32_t flags);
void ErrorBeep();
// The system locale is a Middle-East (right-to-left) one.
bool IsRightToLeftLocale();

// Windows. Handles are HWNDs; a null reference centres on the work area.
void PlaceWindowCentred(void* referenceWindow, void* window);

struct Rect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
struct Point {
  int32_t X = 0, Y = 0;
};
// The placement rule: centred on reference, kept inside boundsWidth x
// boundsHeight, never negative.
Point CentredPosition(const Rect& reference, int32_t width, int32_t height,
                      int32_t boundsWidth, int32_t boundsHeight);

// Short texts.
std::string FormatSize(int32_t bytes);  // with this system's number separators
// The locale's thousands and decimal separators; left as they are natively.
void SystemNumberSeparators(char& thousands, char& decimal);
std::string FormatSize(int32_t bytes, char thousandsSeparator, char decimalSeparator);
std::string FormatDuration(int32_t seconds);
std::string YesNoText(bool value);       // "Yes" or "No "
std::string SucceededText(bool value);   // "SUCCEEDED" or "FAILED"
void RemoveEmptyLines(StringList& lines);

}  // namespace satchel
