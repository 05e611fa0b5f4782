// TLogger: a small line logger that keeps its lines and rewrites its whole
// file on each line while Enabled. It starts disabled, and nothing in the
// setup enables it, so the lines given to it are dropped.
#pragma once

#include <string>
#include <vector>

namespace satchel {

class TLogger {
 public:
  bool Enabled = false;
  std::string FileName;

  // Never raises.
  void Log(const std::string& line) noexcept;
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The process-wide instance.
TLogger& Logger();

}  // namespace satchel
