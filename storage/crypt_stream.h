// The deciphering read stream: turns ciphertext (CBC blocks from the source's
// current position) into Size plain bytes. The source holds the plain data
// enciphered in whole blocks, padded at the end, so reading Size bytes
// consumes Size rounded up to the block size.
//
// A source that ends before the padded length raises EReadError rather than
// delivering undefined bytes: a damaged package is never taken for a good one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/blowfish.h"
#include "storage/stream.h"

namespace satchel {

// A heap block that frees itself.
class TBuffer {
 public:
  explicit TBuffer(int32_t size) : data_(new uint8_t[size > 0 ? size : 0]), size_(size > 0 ? size : 0) {}
  uint8_t* Data() { return data_.get(); }
  int32_t Size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  int32_t size_;
};

class TCryptStream : public TStream {
 public:
  // Takes ownership of the cryptor; the source is borrowed.
  TCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& source);

  TCryptor& Cryptor() { return *cryptor_; }

 protected:
  TStream& source_;
  std::unique_ptr<TCryptor> cryptor_;
  std::unique_ptr<TBuffer> work_;
  int32_t readSize_ = 0;
  int32_t totalRead_ = 0;
  int32_t leftoverCount_ = 0;
  int32_t position_ = 0;
  uint8_t leftover_[256] = {};
};

class TDeCryptStream : public TCryptStream {
 public:
  TDeCryptStream(std::unique_ptr<TCryptor> cryptor, TStream& source, int32_t size);

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;  // EWriteError
  // Moves only the logical position (0..Size); "Read error" outside it.
  int32_t Seek(int32_t offset, int origin) override;

  int32_t Size() const { return size_; }
  int32_t LastRead() const { return lastRead_; }
  int32_t TotalRead() const { return totalRead_; }

 private:
  int32_t size_;
  int32_t lastRead_ = 0;
};

// Copies through a 61440-byte buffer until a read returns 0; returns 0.
int32_t CopyUntilEnd(TStream& source, TStream& destination);

// For writers: the data enciphered with a fresh Blowfish keyed by password,
// CBC from the all-zero chain, zero-padded to whole 8-byte blocks. Reading it
// back through TDeCryptStream with Size = size gives the data again.
std::vector<uint8_t> EncipherPadded(const void* data, size_t size, const std::string& password);

}  // namespace satchel
