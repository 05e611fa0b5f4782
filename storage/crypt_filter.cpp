/*
 * Provides a filter stage that enciphers data on the way to the next filter and deciphers it on
 * the way back, always in whole cipher blocks. Aligned calls with nothing pending pass straight
 * through. Unaligned data waits in the pending_ FIFO until whole blocks exist. Open rekeys from
 * password_ and zeroes the chain, so each open starts a fresh CBC stream. FlushTail pushes the
 * remainder zero-padded. TBlowFishFilter installs Blowfish and its block size.
 */
#include "storage/crypt_filter.h"

#include <cstring>
#include <vector>

#include "storage/errors.h"

namespace satchel {

namespace {
constexpr int32_t kMaxPiece = 32764;
}

TBlockCryptFilter::TBlockCryptFilter(std::unique_ptr<TDataFilter> next)
    : TPswProtectedFilter(std::move(next)), pending_(0x8000, 0x8000, TFIFOBuffer::fbRecycle | TFIFOBuffer::fbFixedBlocks) {}

TBlockCryptFilter::~TBlockCryptFilter() { CloseQuietly(); }

void TBlockCryptFilter::Open(uint8_t mode) {
  if (cryptor_) {
    cryptor_->SetKey(password_);
    const std::vector<uint8_t> zero(static_cast<size_t>(cryptor_->BlockSize()), 0);
    cryptor_->SetChain(zero.data());
  }
  pending_.Clear();
  TPswProtectedFilter::Open(mode);
}

void TBlockCryptFilter::Refill(int32_t count) {
  const int32_t missing = count - pending_.Count();
  // The shortfall is rounded up to whole blocks: asking for 10 with 3 pending and 8-byte blocks
  // reads 8. The 64-bit sum keeps the rounding from overflowing.
  const int64_t need64 = (static_cast<int64_t>(missing) + cipherBlockSize_ - 1) / cipherBlockSize_ * cipherBlockSize_;
  const int32_t need = static_cast<int32_t>(need64);
  std::vector<uint8_t> work(static_cast<size_t>(need));
  // A short read from the next filter throws instead of deciphering partial blocks.
  if (TDataFilter::Read(work.data(), need) != need) throw EReadError();
  if (cryptor_) cryptor_->Decrypt(work.data(), need);
  pending_.Put(work.data(), need);
}

int32_t TBlockCryptFilter::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Once bytes are pending, every later read goes through the FIFO to keep stream order, and the
  // full count is always answered. An aligned read with nothing pending is deciphered straight
  // into the caller's buffer.
  if (pending_.Count() > 0 || count % cipherBlockSize_ != 0) {
    if (pending_.Count() < count) Refill(count);
    pending_.Get(buffer, count);
    return count;
  }
  const int32_t n = TDataFilter::Read(buffer, count);
  if (cryptor_ && n > 0) cryptor_->Decrypt(buffer, n);
  return n;
}

void TBlockCryptFilter::EncryptAndWrite(uint8_t* data, int32_t length) {
  if (cryptor_) cryptor_->Encrypt(data, length);
  if (TDataFilter::Write(data, length) != length) throw EWriteError();
}

int32_t TBlockCryptFilter::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (pending_.Count() > 0 || count % cipherBlockSize_ != 0) {
    pending_.Put(buffer, count);
    // With 8-byte blocks the cap is 32760, and at most one such piece leaves per call. Remaining
    // whole blocks and any partial block stay pending.
    const int32_t cap = kMaxPiece / cipherBlockSize_ * cipherBlockSize_;
    int32_t len = pending_.Count() / cipherBlockSize_ * cipherBlockSize_;
    if (len > cap) len = cap;
    if (len > 0) {
      std::vector<uint8_t> work(static_cast<size_t>(len));
      pending_.Get(work.data(), len);
      EncryptAndWrite(work.data(), len);
    }
    return count;
  }
  // Encryption works in place and the caller's buffer is const, so a copy is enciphered.
  std::vector<uint8_t> work(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
  EncryptAndWrite(work.data(), count);
  return count;
}

void TBlockCryptFilter::Flush() {
  FlushTail();
  TPswProtectedFilter::Flush();
}

void TBlockCryptFilter::FlushTail() {
  // Nothing is flushed while reading, with an empty FIFO, or without a next filter.
  if (Reading() || pending_.Count() == 0 || !next_) return;
  // Pending may hold more than one piece when writes were large and
  // unaligned; push it all, the last block zero-filled.
  while (pending_.Count() > 0) {
    const int32_t before = plainSize_;
    // 13 pending bytes are padded to 16 with three zeros. plainSize_ is then set to its earlier
    // value plus the 13, so padding is not counted.
    const int32_t tail = pending_.Count() < kMaxPiece ? pending_.Count() : kMaxPiece / cipherBlockSize_ * cipherBlockSize_;
    const int32_t padded = (tail + cipherBlockSize_ - 1) / cipherBlockSize_ * cipherBlockSize_;
    std::vector<uint8_t> work(static_cast<size_t>(padded), 0);
    pending_.Get(work.data(), tail);
    EncryptAndWrite(work.data(), padded);
    plainSize_ = before + tail;
  }
}

TBlowFishFilter::TBlowFishFilter(std::unique_ptr<TDataFilter> next) : TBlockCryptFilter(std::move(next)) {
  cryptor_ = std::make_unique<TBlowfish>();
  // The block size comes from the cryptor, 8 for Blowfish, and every rounding above depends on it.
  cipherBlockSize_ = cryptor_->BlockSize();
}

}  // namespace satchel
