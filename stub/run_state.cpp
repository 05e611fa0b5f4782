/*
 * Holds the single RunState and builds the text record that batch mode keeps instead of showing
 * messages. Each RecordHiddenMessage call raises HiddenMessageLevel to the highest level seen and
 * appends a block. A level above 0 then aborts the run with EAbort, which RunSetup swallows.
 */
#include "stub/run_state.h"

#include <ctime>

#include "storage/errors.h"
#include "stub/text_utils.h"

namespace satchel {

namespace {

std::string DefaultNowText() {
  std::time_t now = std::time(nullptr);
  char text[64] = {};
  std::strftime(text, sizeof text, "%x %X", std::localtime(&now));
  return text;
}

NowTextFunc g_nowText = &DefaultNowText;

}  // namespace

RunState& Run() {
  // A function-local static: it is created on the first call and shared by every later caller.
  static RunState state;
  return state;
}

// A null function restores the C library formatter, so NowText never calls through a null pointer.
void SetNowTextFunc(NowTextFunc func) { g_nowText = func ? func : &DefaultNowText; }

std::string NowText() { return g_nowText(); }

void RecordHiddenMessage(int32_t level, const std::string& code, const std::string& message) {
  RunState& run = Run();
  if (level > run.HiddenMessageLevel) run.HiddenMessageLevel = level;
  const char* title = level > 0 ? "Error" : "Hidden Message";
  const std::string separator = "\r\n\r\n\r\n" + std::string(80, '*') + "\r\n";
  // Only the first block carries the creation time. Later blocks start with the separator alone.
  if (run.HiddenMessages.empty())
    run.HiddenMessages += "Created on " + NowText() + separator;
  else
    run.HiddenMessages += separator;
  run.HiddenMessages += ConvertLineBreaks(std::string(title) + " (" + code + "): \\n\\n" + message);
  if (level > 0) throw EAbort();
}

}  // namespace satchel
