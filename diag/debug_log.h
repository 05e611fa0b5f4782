// The debug log: every line of the setup goes through DebugLog to two
// channels, a live viewer listening on a mailslot (tried for every line) and,
// when switched on under HKLM "SOFTWARE\Tarrowby\kvSetupDebug", a UTF-8 file
// in "<temp>\kvSetup Log Files\". Nothing here ever raises or disturbs the
// setup: every error is swallowed and the line is lost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace satchel {

struct DebugLogSwitches {
  bool KeyPresent = false;
  bool LogFileEnabled = false;
  bool LogAddTime = false;
  bool LogUseSingleFile = false;
  bool LogAddDateTimeToFileName = false;
  std::string LogFileName;
};

// Reads the switches once and prepares the log file; later calls do nothing.
void InitDebugLog();
// The key exists (the run flow then writes its banner).
bool DebugKeyPresent();
const DebugLogSwitches& DebugLogState();

// One line in the system's ANSI code page. Never raises.
void DebugLog(const std::string& text) noexcept;
// One line in UTF-16. Never raises.
void DebugLogW(const std::u16string& text) noexcept;

// Viewer channel.
void InitLogViewer();
// kind 0 for every line of the setup; texts in UTF-8.
bool SendToLogViewer(int32_t kind, const std::string& text, const std::string& source,
                     const std::string& extra);
// File channel; text in UTF-8.
void AppendLogLine(const std::string& text);

// Every line also goes to this sink (UTF-8) when one is set; for tests.
using DebugLogSink = void (*)(const std::string& utf8Line);
void SetDebugLogSink(DebugLogSink sink);

// Portable rules, exposed for tests.

// The viewer record: time of day (float64, fraction of a day), thread id,
// kind, source and extra lengths, source, extra, line, a zero byte.
std::vector<uint8_t> BuildViewerRecord(double timeOfDay, uint32_t threadId, int32_t kind,
                                       const std::string& source, const std::string& extra,
                                       const std::string& text);

struct LogTime {
  int Year = 0, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
  std::string ShortMonthName;  // the locale's, for " (yyyy-mmm-dd hh-nn-ss)"
  char TimeSeparator = ':';    // the locale's, for "hh:nn:ss"
};

// tempDir + "kvSetup Log Files\" + program name [+ "-" + name of argument 1]
// [+ " (yyyy-mmm-dd hh-nn-ss)"] + ".log". Folders are stripped from both names.
std::string DebugLogFileName(const std::string& tempDir, const std::string& programPath,
                             const std::string& firstArgument, bool addDateTime,
                             const LogTime& start);
// "hh:nn:ss" with the locale's separator.
std::string FormatLogTime(const LogTime& time);
// The file line: [time " -- "] text CR LF; empty for an empty text.
std::string FormatLogFileLine(const std::string& utf8Text, bool addTime, const LogTime& now);

std::string Utf16ToUtf8(const std::u16string& text);

// Forgets the switches and initialisations so that a test can run the
// start-up again.
void ResetDebugLogForTesting();

}  // namespace satchel
