/*
 * Each debug line goes from the DebugLog entry points, converted to UTF-8, to a test sink, a log
 * viewer and, when enabled, a log file. All of them share one lazily created DebugLogGlobals. The
 * same code builds the viewer's binary record, the log file name and the optionally timestamped
 * file line. Without _WIN32 the viewer and file steps only set their initialised flags, so lines
 * reach the sink alone.
 */
#include "diag/debug_log.h"

#include <cstdio>
#include <cstring>

#include "diag/debug_log_state.h"

namespace satchel {

namespace {

// Little-endian: 0x01020304 is appended as 04 03 02 01.
void PutUint32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The name keeps what follows the last backslash, slash or colon. With no separator the whole
// string is kept.
std::string BaseName(const std::string& path) {
  size_t at = path.find_last_of("\\/:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// The line of one DebugLog call, already in UTF-8.
void LogUtf8(const std::string& utf8) {
  // The sink always gets the line first. The viewer and file are set up on their first line only,
  // and the file gets lines only when LogFileEnabled is set.
  DebugLogGlobals& g = DebugLogData();
  if (g.Sink) g.Sink(utf8);
  if (!g.ViewerInitialised) InitLogViewer();
  SendToLogViewer(0, utf8, "kvSetup", std::string());
  if (!g.LogInitialised) InitDebugLog();
  if (g.Switches.LogFileEnabled) AppendLogLine(utf8);
}

}  // namespace

DebugLogGlobals& DebugLogData() {
  static DebugLogGlobals globals;
  return globals;
}

bool DebugKeyPresent() { return DebugLogData().Switches.KeyPresent; }

const DebugLogSwitches& DebugLogState() { return DebugLogData().Switches; }

void SetDebugLogSink(DebugLogSink sink) { DebugLogData().Sink = sink; }

// The sink is kept across the reset, so a test's capture keeps receiving lines.
void ResetDebugLogForTesting() {
  DebugLogGlobals& g = DebugLogData();
  DebugLogSink sink = g.Sink;
  g = DebugLogGlobals();
  g.Sink = sink;
}

// Every exception is swallowed, so logging can never throw into the caller.
void DebugLog(const std::string& text) noexcept {
  try {
    LogUtf8(AnsiToUtf8(text));
  } catch (...) {
  }
}

void DebugLogW(const std::u16string& text) noexcept {
  try {
    LogUtf8(Utf16ToUtf8(text));
  } catch (...) {
  }
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate counts as a pair only when a low surrogate follows. For example, D83D DE00
    // gives 0x1F600, which is written as F0 9F 98 80.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // This is written as the three bytes EF BF BD.
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The layout is the time as two little-endian halves with the low half first, then thread id,
// kind, source length and extra length: 24 bytes. Then come source, extra and text, and a zero
// that ends the text, since its length is not stored.
std::vector<uint8_t> BuildViewerRecord(double timeOfDay, uint32_t threadId, int32_t kind,
                                       const std::string& source, const std::string& extra,
                                       const std::string& text) {
  std::vector<uint8_t> record;
  record.reserve(25 + source.size() + extra.size() + text.size());
  uint64_t timeBits;
  static_assert(sizeof timeBits == sizeof timeOfDay, "IEEE double expected");
  std::memcpy(&timeBits, &timeOfDay, sizeof timeBits);
  PutUint32(record, static_cast<uint32_t>(timeBits));
  PutUint32(record, static_cast<uint32_t>(timeBits >> 32));
  PutUint32(record, threadId);
  PutUint32(record, static_cast<uint32_t>(kind));
  PutUint32(record, static_cast<uint32_t>(source.size()));
  PutUint32(record, static_cast<uint32_t>(extra.size()));
  record.insert(record.end(), source.begin(), source.end());
  record.insert(record.end(), extra.begin(), extra.end());
  record.insert(record.end(), text.begin(), text.end());
  record.push_back(0);
  return record;
}

// For example, 9, 5 and 7 with ':' give "09:05:07".
std::string FormatLogTime(const LogTime& time) {
  std::string sep(1, time.TimeSeparator);
  return TwoDigits(time.Hour) + sep + TwoDigits(time.Minute) + sep + TwoDigits(time.Second);
}

std::string DebugLogFileName(const std::string& tempDir, const std::string& programPath,
                             const std::string& firstArgument, bool addDateTime,
                             const LogTime& start) {
  std::string dir = tempDir;
  // A backslash is added only when missing, and an empty tempDir leaves the name relative.
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  std::string name = dir + "kvSetup Log Files\\" + BaseName(programPath);
  // The first argument adds its base name. For example, "C:\x\setup.exe" with "D:\a.pkg" gives
  // "setup.exe-a.pkg" before ".log".
  if (!firstArgument.empty()) name += "-" + BaseName(firstArgument);
  if (addDateTime) {
    char year[16];
    std::snprintf(year, sizeof year, "%04d", start.Year);
    name += " (" + std::string(year) + "-" + start.ShortMonthName + "-" + TwoDigits(start.Day) +
            " " + TwoDigits(start.Hour) + "-" + TwoDigits(start.Minute) + "-" +
            TwoDigits(start.Second) + ")";
  }
  return name + ".log";
}

std::string FormatLogFileLine(const std::string& utf8Text, bool addTime, const LogTime& now) {
  // Empty text gives an empty string, not a bare timestamp or line break.
  if (utf8Text.empty()) return std::string();
  std::string line;
  if (addTime) line = FormatLogTime(now) + " -- ";
  return line + utf8Text + "\r\n";
}

#ifndef _WIN32
// Natively there is no registry, mailslot or log file: lines only reach the sink.
std::string AnsiToUtf8(const std::string& text) { return text; }

// Setting the flag keeps LogUtf8 from calling this again on every line.
void InitDebugLog() { DebugLogData().LogInitialised = true; }

void InitLogViewer() { DebugLogData().ViewerInitialised = true; }

bool SendToLogViewer(int32_t, const std::string&, const std::string&, const std::string&) {
  return false;
}

void AppendLogLine(const std::string&) {}
#endif

}  // namespace satchel
