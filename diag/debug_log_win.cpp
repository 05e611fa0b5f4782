/*
 * Win32 side of the debug log. InitDebugLog reads the switches once and, when the file log is on,
 * builds the file name, keeps or deletes the old file, and starts an empty one with a UTF-8
 * byte-order mark. AppendLogLine then opens that file again for each line, appends at the end and
 * lets the handle go, so nothing stays open between lines. SendToLogViewer opens the mailslot anew
 * for each record, under the name InitLogViewer may have taken from the registry. All state lives
 * in DebugLogData(), and failures are dropped silently.
 */
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "install/handle_win.h"
#include "diag/debug_log.h"
#include "diag/debug_log_state.h"
#include "install/file_utils.h"
#include "install/registry_ex_win.h"

namespace satchel {

namespace {

const char kDebugKey[] = "SOFTWARE\\Tarrowby\\kvSetupDebug";
const char kViewerKey[] = "SOFTWARE\\Tarrowby\\kvLogView_Int";

// A switch is on only for the exact string "1"; a missing value is off; a
// value of another type is an error (false returned).
bool ReadSwitch(HKEY key, const char* name, bool& value) {
  DWORD type = 0, size = 0;
  // A query with no buffer returns only the type and byte size; ERROR_FILE_NOT_FOUND means the
  // value is absent.
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) {
    value = false;
    return true;
  }
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  // One spare byte beyond the reported size, since the stored string may lack its terminator.
  std::string data(size + 1, '\0');
  DWORD got = size;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &got) !=
      ERROR_SUCCESS)
    return false;
  // got is the length this read actually filled; trailing zero bytes are then trimmed, so "1"
  // stored with its terminator (2 bytes) still compares equal to "1".
  data.resize(got);
  while (!data.empty() && data.back() == '\0') data.pop_back();
  value = data == "1";
  return true;
}

// Local time with the user locale's abbreviated month name and time separator; each keeps its
// LogTime default when its locale query fails.
LogTime CurrentLogTime() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  LogTime t;
  t.Year = st.wYear;
  t.Month = st.wMonth;
  t.Day = st.wDay;
  t.Hour = st.wHour;
  t.Minute = st.wMinute;
  t.Second = st.wSecond;
  char text[80] = {};
  // The month-name constants are consecutive, so month 3 selects LOCALE_SABBREVMONTHNAME1 + 2.
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SABBREVMONTHNAME1 + st.wMonth - 1, text,
                     sizeof text) > 0)
    t.ShortMonthName = text;
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, text, sizeof text) > 0 && text[0])
    t.TimeSeparator = text[0];
  return t;
}

std::string ProgramPath() {
  char buffer[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return std::string(buffer, length);
}

std::string FirstArgument() {
  // Empty when the program got no argument or the CRT's narrow argument vector is not set.
  if (__argc > 1 && __argv && __argv[1]) return __argv[1];
  return std::string();
}

bool WriteAll(HANDLE file, const void* data, size_t size) {
  DWORD written = 0;
  // True only when one WriteFile call wrote the whole buffer; a short write counts as failure.
  return WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr) && written == size;
}

}  // namespace

std::string AnsiToUtf8(const std::string& text) {
  if (text.empty()) return text;
  // Converts through UTF-16, from the ANSI code page to wide and then to UTF-8; if either size
  // query fails, the input comes back unchanged.
  int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (wide <= 0) return text;
  std::wstring buffer(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &buffer[0], wide);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return text;
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, &out[0], bytes, nullptr, nullptr);
  return out;
}

void InitLogViewer() {
  DebugLogGlobals& g = DebugLogData();
  // Set before the read, so the viewer counts as initialised even when the key or value is
  // missing; the default mailslot name then stays.
  g.ViewerInitialised = true;
  TRegistryEx key(HKEY_LOCAL_MACHINE, kViewerKey, KEY_READ);
  std::string name;
  if (key.ReadString("MailSlotName", name)) g.MailslotName = name;
}

bool SendToLogViewer(int32_t kind, const std::string& text, const std::string& source,
                     const std::string& extra) {
  // OPEN_EXISTING fails when no viewer has created the slot, and the record is then lost for this
  // channel only.
  TKernelHandle slot(CreateFileA(DebugLogData().MailslotName.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr));
  if (!slot.IsValid()) return false;
  SYSTEMTIME st;
  GetLocalTime(&st);
  // Milliseconds since midnight over the 86 400 000 of a day; 12:00:00.000 gives 43 200 000 / 86
  // 400 000 = 0.5.
  const double timeOfDay =
      (st.wHour * 3600000.0 + st.wMinute * 60000.0 + st.wSecond * 1000.0 + st.wMilliseconds) /
      86400000.0;
  const std::vector<uint8_t> record =
      BuildViewerRecord(timeOfDay, GetCurrentThreadId(), kind, source, extra, text);
  return WriteAll(slot.Get(), record.data(), record.size());
}

void InitDebugLog() {
  DebugLogGlobals& g = DebugLogData();
  // Marked first, so a failed registry read still counts as initialised.
  g.LogInitialised = true;
  DebugLogSwitches& s = g.Switches;
  {
    TRegistryEx key(HKEY_LOCAL_MACHINE, kDebugKey, KEY_READ);
    s.KeyPresent = key.IsOpen();
    if (key.IsOpen()) {
      // Stops at the first unreadable value; those read before keep their value.
      if (!ReadSwitch(key.Get(), "LogFileEnabled", s.LogFileEnabled) ||
          !ReadSwitch(key.Get(), "LogAddTime", s.LogAddTime) ||
          !ReadSwitch(key.Get(), "LogUseSingleFile", s.LogUseSingleFile) ||
          !ReadSwitch(key.Get(), "LogAddDateTimeToFileName", s.LogAddDateTimeToFileName))
        s.KeyPresent = false;
    }
  }
  // With the file switch off, LogFileName stays empty, which AppendLogLine takes as no file
  // channel.
  if (!s.LogFileEnabled) return;

  s.LogFileName = DebugLogFileName(GetTempDir(), ProgramPath(), FirstArgument(),
                                   s.LogAddDateTimeToFileName, CurrentLogTime());
  // Single-file mode leaves an existing file untouched, lines and mark included; otherwise the old
  // file is deleted so the run starts afresh.
  if (s.LogUseSingleFile && GetFileAttributesA(s.LogFileName.c_str()) != INVALID_FILE_ATTRIBUTES)
    return;
  if (!s.LogUseSingleFile) DeleteFileA(s.LogFileName.c_str());
  ForceFolder(ExtractFilePath(s.LogFileName));
  TKernelHandle file(CreateFileA(s.LogFileName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return;
  // A file that survived a failed deletion keeps its lines; the mark only
  // ever goes at the start of an empty file.
  LARGE_INTEGER size = {};
  if (GetFileSizeEx(file.Get(), &size) && size.QuadPart == 0) {
    static const unsigned char kBom[3] = {0xEF, 0xBB, 0xBF};
    WriteAll(file.Get(), kBom, sizeof kBom);
  }
}

void AppendLogLine(const std::string& text) {
  const DebugLogSwitches& s = DebugLogData().Switches;
  // Empty text writes nothing, and an empty LogFileName, with the switch off or InitDebugLog not
  // run, turns the channel off.
  if (text.empty() || s.LogFileName.empty()) return;
  // Clock and locale are read only when LogAddTime is on; otherwise a default LogTime is passed.
  const std::string line = FormatLogFileLine(text, s.LogAddTime, s.LogAddTime ? CurrentLogTime() : LogTime());
  TKernelHandle file(CreateFileA(s.LogFileName.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) return;
  // The file is reopened for every line, so each write has to move to the end first; share mode 0
  // means the line is lost while another handle holds the file.
  SetFilePointer(file.Get(), 0, nullptr, FILE_END);
  WriteAll(file.Get(), line.data(), line.size());
}

}  // namespace satchel
