/*
 * Turns the process arguments into one setup run: it picks the package file, the "/wnd:" host
 * window and the "/silent" switch, then chains the extractor's OpenPackageModule, Init,
 * ShowWelcome and Execute, and any of them answering false ends the run. Every exception they
 * raise is swallowed. The shared RunState from Run() links this flow to the rest of the run:
 * afterwards RunSetup reads RunInBatchMode, HiddenMessages, HiddenMessageLevel and ExitCode from
 * it. In batch mode the hidden messages go to a record file and the highest hidden message level
 * becomes the exit code.
 */
#include "stub/run_flow.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "diag/debug_log.h"
#include "install/file_utils.h"
#include "stub/extractor.h"
#include "stub/package_header.h"
#include "stub/run_state.h"

namespace satchel {

namespace {

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Decimal, optional sign, within 32 bits (handles are 32-bit values).
bool ParseInt32(const std::string& text, int64_t& value) {
  size_t i = 0;
  bool negative = false;
  // A lone "+" or "-" leaves i at the end, so the next check rejects it just as it rejects an
  // empty string.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  value = 0;
  for (; i < text.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
    // Checked after each digit, so the accumulator never grows past about ten times 2^31 and
    // cannot overflow. 2^31 itself still passes here so that "-2147483648" is accepted;
    // "2147483648" is then rejected by the final range check.
    if (value > 0x80000000LL) return false;
  }
  if (negative) value = -value;
  return value >= -0x80000000LL && value <= 0x7FFFFFFFLL;
}

}  // namespace

std::string FindPackageFileArgument(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument.empty() || argument[0] != '/') return argument;
  return std::string();
}

bool ParseHostWindowArgument(const std::vector<std::string>& arguments, std::uintptr_t& window) {
  for (const std::string& argument : arguments) {
    // For an argument shorter than five characters, compare only looks at the characters that are
    // there and never answers 0. The first "/wnd:" argument decides on its own: a bad number there
    // answers false without looking at later arguments.
    if (argument.compare(0, 5, "/wnd:") != 0) continue;
    int64_t value = 0;
    if (!ParseInt32(argument.substr(5), value)) return false;
    // Goes through int32 and uint32 so that the 32-bit pattern is kept and zero-extended. For
    // example, "-1" becomes 0xFFFFFFFF, not an all-ones 64-bit value.
    window = static_cast<std::uintptr_t>(static_cast<uint32_t>(static_cast<int32_t>(value)));
    return true;
  }
  return false;
}

bool HasSilentArgument(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (Lowered(argument) == "/silent") return true;
  return false;
}

std::string BatchRecordFileName(const std::string& programPath) {
  std::string name = ExtractFileName(programPath);
  size_t dot = name.find_last_of('.');
  // Only the last dot of the file name is cut. "setup.exe" gives "C:\setup.log", and a name
  // without a dot is kept whole.
  if (dot != std::string::npos) name.erase(dot);
  return "C:\\" + name + ".log";
}

int32_t RunSetup(TSetupHost& host, TClientLibraryLoader* clientLoader,
                 const std::vector<std::string>& arguments) {
  RunState& run = Run();
  const std::string programName = ExtractFileName(host.ProgramPath());
  const std::string packageFile = FindPackageFileArgument(arguments);
  run.SilentArgument = HasSilentArgument(arguments);
  // "/silent" means batch mode even when the package header cannot be read
  // (the header reader sets the same value again once it can).
  run.RunInBatchMode = run.SilentArgument;

  InitDebugLog();
  if (DebugKeyPresent()) {
    std::string banner = host.BannerDateTime() + " ////////// " + programName;
    for (const std::string& argument : arguments) banner += ", " + argument;
    DebugLog(banner + " /////////// ");
  }

  std::uintptr_t window = 0;
  // A zero or dead window leaves HostWnd as it was. ShowMessageBox later uses HostWnd as the
  // owner.
  if (ParseHostWindowArgument(arguments, window) && window != 0 && host.IsWindow(window))
    run.HostWnd = window;

  try {
    TQVExtractorSLComp extractor(host, clientLoader);
    if (extractor.OpenPackageModule(packageFile)) {
      std::unique_ptr<TStream> package = host.OpenResource(kPackageResourceName);
      // The resource stream lives until the end of this block, so it is still open through Init,
      // ShowWelcome and Execute.
      if (extractor.Init(*package) && extractor.ShowWelcome()) extractor.Execute();
    }
  } catch (...) {
    // Every error, the silent abort included, ends the run without a message.
  }

  if (run.RunInBatchMode) {
    if (!run.HiddenMessages.empty()) {
      std::string recordFile = BatchRecordFileName(host.ProgramPath());
      try {
        // The record is written only over a file that already exists, so no new file is created in
        // C:\. A failed write is ignored.
        if (host.FileExists(recordFile)) host.WriteTextFile(run.HiddenMessages, recordFile);
      } catch (...) {
      }
    }
    // In batch mode the exit code is the highest level that RecordHiddenMessage saw, and it
    // replaces whatever ExitCode held.
    run.ExitCode = run.HiddenMessageLevel;
  }
  DebugLog(programName + " -- TerminateProcess\r\n");
  return run.ExitCode;
}

}  // namespace satchel
