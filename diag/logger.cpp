/*
 * Log keeps every line in memory and, while Enabled, rewrites the whole file from its start on
 * each call; Logger() returns one lazily built instance.
 */
#include "diag/logger.h"

#include <cstdio>

namespace satchel {

void TLogger::Log(const std::string& line) noexcept {
  if (!Enabled) return;
  try {
    lines_.push_back(line);
    std::FILE* file = std::fopen(FileName.c_str(), "wb");
    if (!file) return;
    for (const std::string& each : lines_) {
      std::fwrite(each.data(), 1, each.size(), file);
      std::fwrite("\r\n", 1, 2, file);
    }
    std::fclose(file);
  } catch (...) {
  }
}

TLogger& Logger() {
  static TLogger logger;
  return logger;
}

}  // namespace satchel
