// Stream adapters over zlib. TCompressionStream deflates what is written to
// it into another stream; TDecompressionStream inflates a zlib stream (RFC
// 1950) read from another stream. Neither owns the other stream; each keeps
// its own position in it (InnerPos) and repositions the stream when somebody
// else has moved it in between.
//
// A corrupt, truncated or stalled zlib stream raises EDecompressionError: a
// reader that copies until Read returns 0 only ever reaches 0 after the
// stream's own end marker and checksum were seen.
#pragma once

#include <cstdint>
#include <memory>

#include "storage/errors.h"
#include "storage/stream.h"

namespace satchel {

class EZlibError : public ESatchelError {
 public:
  using ESatchelError::ESatchelError;
};
class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};
class EDecompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

// Index into the level table: none (0), fastest (1), zlib's default (-1),
// best (9).
enum TCompressionLevel : int { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

class TCustomZlibStream : public TStream {
 public:
  static constexpr int32_t kBufferSize = 65536;
  ~TCustomZlibStream() override;

 protected:
  explicit TCustomZlibStream(TStream& inner);
  void SyncInner();  // moves Inner back to InnerPos when it was moved
  void RecordInner();

  TStream& inner_;
  int32_t innerPos_;
  struct ZState;
  std::unique_ptr<ZState> z_;
  std::unique_ptr<uint8_t[]> buffer_;
};

class TCompressionStream : public TCustomZlibStream {
 public:
  TCompressionStream(TCompressionLevel level, TStream& destination);
  // Finishes the stream when Finish was not called; errors are dropped
  // there, so writers call Finish to learn about them.
  ~TCompressionStream() override;

  int32_t Read(void* buffer, int32_t count) override;  // ECompressionError
  int32_t Write(const void* buffer, int32_t count) override;
  // Only Seek(0, soFromCurrent): the count of uncompressed bytes consumed.
  int32_t Seek(int32_t offset, int origin) override;

  // Completes the zlib stream (end marker, Adler-32) in the destination.
  void Finish();
  // Drops the stream without writing anything more.
  void Abandon();
  uint32_t TotalIn() const;

 private:
  bool finished_ = false;
};

class TDecompressionStream : public TCustomZlibStream {
 public:
  explicit TDecompressionStream(TStream& source);
  ~TDecompressionStream() override;

  // Fewer bytes than asked only at the end of the zlib stream; 0 afterwards.
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;  // EDecompressionError
  // (0, beginning) restarts from the source's absolute start; forward moves
  // skip by decoding; returns the count of bytes delivered so far.
  int32_t Seek(int32_t offset, int origin) override;

  bool AtStreamEnd() const { return ended_; }
  uint32_t TotalIn() const;   // compressed bytes consumed by inflate
  uint32_t TotalOut() const;  // plain bytes delivered

 private:
  bool ended_ = false;
};

}  // namespace satchel
