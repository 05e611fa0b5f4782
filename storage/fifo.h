// TFIFOBuffer: a byte queue held in separately allocated blocks, used by the
// block-cipher filter for bytes that do not fill a whole cipher block yet.
// TConnectedStream: a window of another stream starting at a fixed offset,
// so that a storage entry's region reads as a stream starting at 0.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "storage/stream.h"

namespace satchel {

class TFIFOBuffer {
 public:
  enum Flags : int { fbRecycle = 1, fbFixedBlocks = 2, fbReleaseConsumed = 4 };

  // Sizes outside 1..262144 (or min > max) fall back to 255 and 65535.
  TFIFOBuffer(int32_t minBlockSize, int32_t maxBlockSize, int flags);
  ~TFIFOBuffer() { Clear(); }
  TFIFOBuffer(const TFIFOBuffer&) = delete;
  TFIFOBuffer& operator=(const TFIFOBuffer&) = delete;

  void Put(const void* source, int32_t count);
  // Raises ESatchelError "Read beyond end of FIFO buffer" when fewer than
  // count bytes are stored; nothing is removed then.
  void Get(void* destination, int32_t count);
  void Clear();

  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }
  int32_t ReadOffset() const { return readOffset_; }
  int32_t MinBlockSize() const { return minBlockSize_; }
  int32_t MaxBlockSize() const { return maxBlockSize_; }
  int32_t BlockCount() const { return static_cast<int32_t>(blocks_.size()); }

 private:
  struct Block {
    int32_t size;
    std::unique_ptr<uint8_t[]> data;
  };
  struct Where {
    int32_t block;   // -1: nowhere
    int32_t offset;
  };

  void AddBlock(int32_t request);
  Where WritePosition();
  Where ReadPosition(int32_t k) const;
  void RecycleConsumed();
  void ReleaseConsumedBlocks();

  std::vector<Block> blocks_;
  bool recycle_;
  bool releaseConsumed_;
  int32_t minBlockSize_;
  int32_t maxBlockSize_;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t readOffset_ = 0;
};

class TConnectedStream : public TStream {
 public:
  // Positions the underlying stream at offset. The stream is borrowed.
  TConnectedStream(TStream& stream, int32_t offset);

  int32_t Read(void* buffer, int32_t count) override { return stream_.Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override { return stream_.Write(buffer, count); }
  int32_t Seek(int32_t offset, int origin) override;

  virtual int32_t GetConnectedSize() { return stream_.GetSize() - offset_; }
  virtual int32_t GetConnectedPosition() { return stream_.GetPosition() - offset_; }
  virtual void SetConnectedPosition(int32_t position);

  int32_t Offset() const { return offset_; }

 private:
  int32_t offset_;
  TStream& stream_;
};

}  // namespace satchel
