// A one-line progress display on the terminal for work that takes longer
// than a second. Silent when stderr is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace satchel::tool {

class TProgressLine {
 public:
  explicit TProgressLine(std::string label);
  ~TProgressLine();
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // Redraws at most ten times a second, and only after the first second.
  void Update(int64_t done, int64_t total, const std::string& item = std::string());
  // Clears the line for a message; later updates draw it again.
  void Clear();
  // Clears the line for good.
  void Finish();

 private:
  std::string label_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace satchel::tool
