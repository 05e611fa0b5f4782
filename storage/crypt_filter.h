// Password-keyed cipher filters of the pipeline. TBlockCryptFilter runs its
// cryptor in CBC over whole blocks: aligned transfers go straight through,
// unaligned ones collect in Pending (a FIFO of 32 KiB blocks). On Close the
// last partial block is zero-filled, so PackedSize is PlainSize rounded up to
// the block size. Each opened entry starts from the all-zero chain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/blowfish.h"
#include "storage/fifo.h"
#include "storage/pipeline.h"

namespace satchel {

class TPswProtectedFilter : public TDataFilter {
 public:
  explicit TPswProtectedFilter(std::unique_ptr<TDataFilter> next) : TDataFilter(std::move(next)) {}
  virtual std::string GetPassword() const { return password_; }
  virtual void SetPassword(const std::string& password) { password_ = password; }

 protected:
  std::string password_;
};

class TBlockCryptFilter : public TPswProtectedFilter {
 public:
  explicit TBlockCryptFilter(std::unique_ptr<TDataFilter> next);
  ~TBlockCryptFilter() override;

  void Open(uint8_t mode) override;
  // A source that ends inside the ciphertext raises EReadError.
  int32_t Read(void* buffer, int32_t count) override;
  // Returns count: every byte is either written below or held in Pending.
  int32_t Write(const void* buffer, int32_t count) override;
  void Flush() override;
  virtual void FlushTail();

  int32_t PendingCount() const { return pending_.Count(); }

 protected:
  std::unique_ptr<TCryptor> cryptor_;
  int32_t cipherBlockSize_ = 1;

 private:
  void Refill(int32_t count);
  void EncryptAndWrite(uint8_t* data, int32_t length);
  TFIFOBuffer pending_;
};

class TBlowFishFilter : public TBlockCryptFilter {
 public:
  explicit TBlowFishFilter(std::unique_ptr<TDataFilter> next);
};

}  // namespace satchel
