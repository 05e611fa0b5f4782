/*
 * XORs buffers with a fixed four-byte key and wraps that in a pipeline filter. Write scrambles a
 * private copy before passing it on, and Read unscrambles in place after the next filter has
 * filled the buffer. The grid restarts at each call, so both directions must cut the data into
 * identical pieces.
 */
#include "storage/scrambler.h"

#include <cstring>
#include <vector>

namespace satchel {

void TXORScrambler::Scramble(void* buffer, int32_t length) {
  if (!buffer || length <= 0) return;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  // Splits the key lowest byte first, so byte i of each word gets key byte i, the same as XORing a
  // little-endian 32-bit word.
  const uint8_t key[4] = {uint8_t(kKey), uint8_t(kKey >> 8), uint8_t(kKey >> 16), uint8_t(kKey >> 24)};
  const int32_t words = length / 4;
  for (int32_t i = 0; i < words * 4; i += 4) {
    p[i] ^= key[0];
    p[i + 1] ^= key[1];
    p[i + 2] ^= key[2];
    p[i + 3] ^= key[3];
  }
  for (int32_t i = words * 4 + 1; i < length; ++i) p[i] ^= key[0];
}

int32_t TScramblerFilter::Read(void* buffer, int32_t count) {
  const int32_t n = TDataFilter::Read(buffer, count);
  // The requested count, not the delivered one, defines the word grid.
  if (scrambler_ && count > 0) scrambler_->Unscramble(buffer, count);
  return n;
}

int32_t TScramblerFilter::Write(const void* buffer, int32_t count) {
  if (count <= 0) return TDataFilter::Write(buffer, count);
  // Works on a copy because the caller's buffer is const and must stay in plain form.
  std::vector<uint8_t> work(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
  if (scrambler_) scrambler_->Scramble(work.data(), count);
  return TDataFilter::Write(work.data(), count);
}

TXORScramblerFilter::TXORScramblerFilter(std::unique_ptr<TDataFilter> next)
    : TScramblerFilter(std::move(next)) {
  scrambler_ = std::make_unique<TXORScrambler>();
}

}  // namespace satchel
