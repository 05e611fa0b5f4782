/*
 * Holds the portable half of the process helpers: command-line assembly, the two message boxes,
 * the window placement arithmetic and the short display texts. BuildCommandLine picks a working
 * folder and joins the program with its parameters, and the platform StartProcess and RunAndWait
 * consume the result. ShowConfirmation and ShowError consult the shared run state first, so in
 * batch mode the text is recorded. Outside Windows, the platform functions at the end answer
 * failure, -1, 0 or do nothing.
 */
#include "install/process_utils.h"

#include <algorithm>
#include <cstdio>

#include "stub/run_state.h"

namespace satchel {

namespace {

constexpr uint32_t kConfirmationFlags = 0x2024;  // MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL
constexpr uint32_t kErrorFlags = 0x12010;        // MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND
constexpr uint32_t kRightToLeftFlags = 0x180000; // MB_RIGHT | MB_RTLREADING
constexpr int kIdYes = 6;

// Puts the separator before each group of three digits, counted from the right. For "1234567", i=1
// and i=4 leave 6 and 3 digits, giving "1,234,567". A zero separator adds nothing.
std::string GroupThousands(const std::string& digits, char separator) {
  std::string out;
  const size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0 && separator) out += separator;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string QuoteCommandPart(const std::string& text) {
  if (text.empty()) return text;
  if (text.find(' ') != std::string::npos && text[0] != '"') return "\"" + text + "\" ";
  return text + " ";
}

CommandLine BuildCommandLine(const std::string& program, const std::string& parameters,
                             const std::string& folder, IFileSystem& fs) {
  CommandLine result;
  // An explicit folder wins, then the program's folder, then the folder of the parameters text. If
  // the chosen folder does not exist in fs, the current folder is used instead.
  if (!folder.empty())
    result.Folder = folder;
  else if (!program.empty())
    result.Folder = ExtractFilePath(program);
  else
    result.Folder = ExtractFilePath(parameters);
  if (!FolderExists(result.Folder, fs)) result.Folder = fs.CurrentFolder();

  // Without a program, the parameters form the whole line. Program "C:\My Tools\x.exe" with "/q"
  // gives "\"C:\My Tools\x.exe\" /q". With no parameters, the line keeps QuoteCommandPart's
  // trailing blank.
  if (!parameters.empty())
    result.Line = program.empty() ? parameters : QuoteCommandPart(program) + parameters;
  else
    result.Line = QuoteCommandPart(program);
  return result;
}

bool StartProgram(const std::string& program, const std::string& parameters,
                  const std::string& folder) {
  return StartProcess(program, parameters, folder, nullptr, 0, kSwShowNormal);
}

int32_t RunAndWait(const std::string& program, const std::string& parameters, int showCommand,
                   CancelCallback cancel, void* userValue, bool highPriority) {
  // The short form uses the show command, forces the busy cursor on, and allows the program up to
  // 2000 ms to become idle before polling starts.
  return RunAndWait(program, parameters, kStartfUseShowWindow | kStartfForceOnFeedback, 2000,
                    cancel, userValue, highPriority, showCommand);
}

bool ShowConfirmation(const std::string& text, bool convertEscapes) {
  const std::string shown = convertEscapes ? ConvertEscapes(text, false) : text;
  if (Run().RunInBatchMode) {
    // Nobody is there to answer: record the question and take No.
    RecordHiddenMessage(0, "Confirmation Message", shown);
    return false;
  }
  // Right-to-left locales add right alignment and right-to-left reading to the box.
  uint32_t flags = kConfirmationFlags | (IsRightToLeftLocale() ? kRightToLeftFlags : 0);
  // Only the Yes button counts as consent; any other result, including 0 from a failed or native
  // call, answers false.
  return SystemMessageBox(nullptr, shown, "Confirmation", flags) == kIdYes;
}

void ShowError(const std::string& text, bool convertEscapes) {
  const std::string shown = convertEscapes ? ConvertEscapes(text, false) : text;
  // An error nobody can see must still fail the unattended run.
  if (Run().RunInBatchMode) RecordHiddenMessage(8, "Error Message", shown);
  ErrorBeep();
  uint32_t flags = kErrorFlags | (IsRightToLeftLocale() ? kRightToLeftFlags : 0);
  SystemMessageBox(nullptr, shown, "Error", flags);
}

std::string ConvertEscapes(const std::string& text, bool singleBackslash) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Pairs are consumed left to right, so in backslash-backslash-n the doubled backslash is taken
    // first and the n stays a plain letter. A lone backslash before n becomes CR LF.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += singleBackslash ? "\\" : "\\\\";
      ++i;
    } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

Point CentredPosition(const Rect& reference, int32_t width, int32_t height, int32_t boundsWidth,
                      int32_t boundsHeight) {
  Point p;
  // The window is centred on the reference, then pulled inside the bounds, and the zero clamps
  // come last. Reference 0..1000 with width 400 gives X 300; bounds 600 then move it to 200. A
  // window wider than the bounds ends at 0.
  p.X = reference.Left + (reference.Right - reference.Left - width) / 2;
  p.Y = reference.Top + (reference.Bottom - reference.Top - height) / 2;
  if (p.X + width > boundsWidth) p.X = boundsWidth - width;
  if (p.Y + height > boundsHeight) p.Y = boundsHeight - height;
  if (p.X < 0) p.X = 0;
  if (p.Y < 0) p.Y = 0;
  return p;
}

std::string FormatSize(int32_t bytes, char thousandsSeparator, char decimalSeparator) {
  char text[64];
  // Below 1024 the size is shown in bytes. Below 1024000 it is shown in whole K, truncated, so
  // 5000 gives "4K".
  if (bytes == 0) return "None";
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%dB", static_cast<int>(bytes));
    return text;
  }
  if (bytes < 1024000) {
    std::snprintf(text, sizeof text, "%dK", static_cast<int>(bytes / 1024));
    return text;
  }
  // Megabytes divide by 1024000: 2048000 gives "2.0M" and 1536000000 gives "1,500.0M". The dot of
  // the %.1f text is replaced by the given decimal separator.
  std::snprintf(text, sizeof text, "%.1f", bytes / 1024000.0);
  std::string number = text;
  size_t dot = number.find('.');
  return GroupThousands(number.substr(0, dot), thousandsSeparator) + decimalSeparator +
         number.substr(dot + 1) + "M";
}

std::string FormatSize(int32_t bytes) {
  char thousands = ',', decimal = '.';
  // The ',' and '.' defaults stay wherever the locale query leaves them untouched.
  SystemNumberSeparators(thousands, decimal);
  return FormatSize(bytes, thousands, decimal);
}

std::string FormatDuration(int32_t seconds) {
  const int32_t hours = seconds / 3600;
  // For 3725 seconds: hours is 1, minutes is 62-60=2 and rest is 125-120=5, giving "1 hour 2 min 5
  // sec". Unit words are never pluralised.
  const int32_t minutes = seconds / 60 - hours * 60;
  const int32_t rest = seconds % 3600 - minutes * 60;
  char text[96];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%d hour %d min %d sec", static_cast<int>(hours),
                  static_cast<int>(minutes), static_cast<int>(rest));
  else if (minutes > 0)
    std::snprintf(text, sizeof text, "%d min %d sec", static_cast<int>(minutes), static_cast<int>(rest));
  else
    std::snprintf(text, sizeof text, "%d sec", static_cast<int>(rest));
  return text;
}

// "No " is padded to the three characters of "Yes".
std::string YesNoText(bool value) { return value ? "Yes" : "No "; }

std::string SucceededText(bool value) { return value ? "SUCCEEDED" : "FAILED"; }

void RemoveEmptyLines(StringList& lines) {
  // Erase-remove drops every empty line and keeps the others in order.
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.empty(); }),
              lines.end());
}

#ifndef _WIN32
// Natively there are no processes to start and nobody to ask.
bool StartProcess(const std::string&, const std::string&, const std::string&, ProcessInfo*,
                  uint32_t, int) {
  return false;
}
int32_t RunAndWait(const std::string&, const std::string&, uint32_t, uint32_t, CancelCallback,
                   void*, bool, int) {
  return -1;
}
int SystemMessageBox(void*, const std::string&, const std::string&, uint32_t) { return 0; }
void ErrorBeep() {}
bool IsRightToLeftLocale() { return false; }
void SystemNumberSeparators(char&, char&) {}
void PlaceWindowCentred(void*, void*) {}
#endif

}  // namespace satchel
