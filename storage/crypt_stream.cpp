/*
 * Deciphers a padded CBC ciphertext from a borrowed source into a fixed number of plain bytes.
 * TDeCryptStream::Read reads whole blocks from the source, decrypts them, hands out the bytes
 * asked for and keeps the rest of the last block in leftover_ for the next call. position_ counts
 * the plain bytes delivered. EncipherPadded produces data in the shape Read expects.
 */
#include "storage/crypt_stream.h"

#include <cstring>

#include "storage/errors.h"

namespace satchel {

TCryptStream::TCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& source)
    : source_(source), cryptor_(std::move(cryptor)) {
  if (!cryptor_) throw EStreamError("No cryptor for the deciphering stream");
}

TDeCryptStream::TDeCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& source, int32_t size)
    : TCryptStream(std::move(cryptor), source), size_(size < 0 ? 0 : size) {}

// Example with 8-byte blocks, 3 leftover bytes and count 10: need is 7 and rounded becomes 8, so
// one block is read and decrypted. 7 of its bytes follow the 3 leftover ones, and 1 byte stays in
// leftover_.
int32_t TDeCryptStream::Read(void* buffer, int32_t count) {
  const int32_t remaining = size_ - position_;
  // Clamps to the plain bytes not yet delivered, so the padding at the end is never returned.
  if (count > remaining) count = remaining;
  if (count <= 0) {
    lastRead_ = 0;
    return 0;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (count <= leftoverCount_) {
    std::memcpy(out, leftover_, static_cast<size_t>(count));
    leftoverCount_ -= count;
    std::memmove(leftover_, leftover_ + count, static_cast<size_t>(leftoverCount_));
  } else {
    std::memcpy(out, leftover_, static_cast<size_t>(leftoverCount_));
    const int32_t need = count - leftoverCount_;
    const int32_t block = cryptor_->BlockSize();
    const int64_t rounded = (static_cast<int64_t>(need) + block - 1) / block * block;
    // Keeps readSize_ and the work buffer of block + readSize_ bytes within int32_t.
    if (rounded > INT32_MAX - block) throw EReadError();
    readSize_ = static_cast<int32_t>(rounded);
    if (!work_ || work_->Size() < readSize_) work_ = std::make_unique<TBuffer>(block + readSize_);
    // The padded ciphertext must be there in full; anything less means the
    // stored data were cut short and the plain bytes would be garbage.
    if (source_.Read(work_->Data(), readSize_) != readSize_) throw EReadError();
    cryptor_->Decrypt(work_->Data(), readSize_);
    totalRead_ += readSize_;
    std::memcpy(out + leftoverCount_, work_->Data(), static_cast<size_t>(need));
    leftoverCount_ = readSize_ - need;
    std::memcpy(leftover_, work_->Data() + need, static_cast<size_t>(leftoverCount_));
  }
  lastRead_ = count;
  position_ += count;
  return count;
}

int32_t TDeCryptStream::Write(const void*, int32_t) { throw EWriteError(); }

int32_t TDeCryptStream::Seek(int32_t offset, int origin) {
  int64_t target;
  switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = static_cast<int64_t>(position_) + offset; break;
    case soFromEnd: target = static_cast<int64_t>(size_) + offset; break;
    default: throw ESatchelError("Read error");
  }
  if (target < 0 || target > size_) throw ESatchelError("Read error");
  position_ = static_cast<int32_t>(target);
  return position_;
}

int32_t CopyUntilEnd(TStream& source, TStream& destination) {
  std::vector<uint8_t> buffer(61440);
  for (;;) {
    const int32_t n = source.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
    if (n <= 0) break;
    destination.WriteBuffer(buffer.data(), n);
  }
  return 0;
}

std::vector<uint8_t> EncipherPadded(const void* data, size_t size, const std::string& password) {
  // Rounds up to whole 8-byte blocks and zero-fills the padding; size 0 yields an empty result and
  // no cipher call.
  std::vector<uint8_t> out((size + 7) / 8 * 8, 0);
  if (size) std::memcpy(out.data(), data, size);
  TBlowfish cipher(password);
  // Crypt takes signed 32-bit lengths; go in pieces so large inputs work too.
  const size_t piece = 1u << 30;
  // Pieces of 2^30 bytes are multiples of 8, so every call gets whole blocks.
  for (size_t at = 0; at < out.size(); at += piece) {
    const size_t n = out.size() - at < piece ? out.size() - at : piece;
    cipher.Encrypt(out.data() + at, static_cast<int32_t>(n));
  }
  return out;
}

}  // namespace satchel
