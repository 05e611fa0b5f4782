// Scrambling: a fixed XOR with a built-in 32-bit key (0x88829F8E, applied as
// little-endian words). It hides the storage directory and, for "Scrambled"
// storages, every entry's bytes. The word grid restarts at every call, so
// reader and writer must cut the data into the same pieces (the pipeline
// moves entries in 32764-byte pieces from their start in both directions).
#pragma once

#include <cstdint>
#include <memory>

#include "storage/pipeline.h"

namespace satchel {

class TScrambler {
 public:
  virtual ~TScrambler() = default;
  virtual void Scramble(void*, int32_t) {}
  virtual void Unscramble(void*, int32_t) {}
};

class TXORScrambler : public TScrambler {
 public:
  static constexpr uint32_t kKey = 0x88829F8E;
  // XORs every whole word; of the bytes after them, the first is left alone
  // and the rest get the key's low byte. Its own inverse.
  void Scramble(void* buffer, int32_t length) override;
  void Unscramble(void* buffer, int32_t length) override { Scramble(buffer, length); }
};

class TScramblerFilter : public TDataFilter {
 public:
  explicit TScramblerFilter(std::unique_ptr<TDataFilter> next) : TDataFilter(std::move(next)) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;

 protected:
  std::unique_ptr<TScrambler> scrambler_;
};

class TXORScramblerFilter : public TScramblerFilter {
 public:
  explicit TXORScramblerFilter(std::unique_ptr<TDataFilter> next);
};

}  // namespace satchel
