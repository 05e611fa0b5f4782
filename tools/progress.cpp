/*
 * Draws a one-line progress indicator on stderr when stderr is a terminal; Finish, also run by the
 * destructor, erases it and stops further drawing.
 */
#include "tools/progress.h"

#include <unistd.h>

#include <cstdio>

namespace satchel::tool {

TProgressLine::TProgressLine(std::string label)
    : label_(std::move(label)), enabled_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

TProgressLine::~TProgressLine() { Finish(); }

void TProgressLine::Clear() {
  if (drawn_) std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

void TProgressLine::Finish() {
  Clear();
  enabled_ = false;
}

void TProgressLine::Update(int64_t done, int64_t total, const std::string& item) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // Waits one second before the first draw, then redraws at most every 100 ms.
  if (now - start_ < std::chrono::seconds(1) || (drawn_ && now - last_ < std::chrono::milliseconds(100))) return;
  last_ = now;
  drawn_ = true;
  const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
  // Long items keep their last 47 characters after "...", 50 in all.
  std::string shown = item.size() > 50 ? "..." + item.substr(item.size() - 47) : item;
  std::fprintf(stderr, "\r\033[K%s %3d%% %s", label_.c_str(), percent, shown.c_str());
  std::fflush(stderr);
}

}  // namespace satchel::tool
