/*
 * Implements a byte queue over a vector of heap blocks, and a stream window at a fixed offset.
 * Queued bytes start at readOffset_ in the first block and run for count_ bytes; capacity_ is the
 * sum of the block sizes. Put grows the queue before copying. Get copies out and then, depending
 * on the flags, rotates or frees the blocks it has passed.
 */
#include "storage/fifo.h"

#include <algorithm>
#include <cstring>

#include "storage/errors.h"

namespace satchel {

namespace {
constexpr int32_t kMaxBlock = 0x40000;
}

TFIFOBuffer::TFIFOBuffer(int32_t minBlockSize, int32_t maxBlockSize, int flags)
    : recycle_((flags & fbRecycle) != 0), releaseConsumed_((flags & fbReleaseConsumed) != 0) {
  // Each size is checked against the other raw argument, not the corrected one; fixed blocks then
  // force max equal to min.
  minBlockSize_ = (minBlockSize >= 1 && minBlockSize <= kMaxBlock && minBlockSize <= maxBlockSize) ? minBlockSize : 255;
  maxBlockSize_ = (maxBlockSize >= 1 && maxBlockSize <= kMaxBlock && maxBlockSize >= minBlockSize) ? maxBlockSize : 0xFFFF;
  if (flags & fbFixedBlocks) maxBlockSize_ = minBlockSize_;
}

void TFIFOBuffer::Clear() {
  blocks_.clear();
  capacity_ = count_ = readOffset_ = 0;
}

void TFIFOBuffer::AddBlock(int32_t request) {
  // Requests are clamped to min..max, so one call may not cover the whole request.
  const int32_t size = request < minBlockSize_ ? minBlockSize_ : std::min(request, maxBlockSize_);
  blocks_.push_back(Block{size, std::unique_ptr<uint8_t[]>(new uint8_t[size])});
  capacity_ += size;
}

// Finds the block holding the byte just past the queued data; when that lies exactly at capacity_,
// a fresh block is appended and its start returned.
TFIFOBuffer::Where TFIFOBuffer::WritePosition() {
  if (blocks_.empty()) AddBlock(minBlockSize_);
  const int64_t end = static_cast<int64_t>(readOffset_) + count_;
  int64_t accumulated = 0;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    accumulated += blocks_[i].size;
    if (accumulated > end) return {static_cast<int32_t>(i), static_cast<int32_t>(blocks_[i].size + end - accumulated)};
  }
  AddBlock(minBlockSize_);
  return {static_cast<int32_t>(blocks_.size() - 1), 0};
}

TFIFOBuffer::Where TFIFOBuffer::ReadPosition(int32_t k) const {
  const int64_t at = static_cast<int64_t>(k) + readOffset_;
  int64_t accumulated = 0;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    accumulated += blocks_[i].size;
    if (accumulated > at) return {static_cast<int32_t>(i), static_cast<int32_t>(blocks_[i].size + at - accumulated)};
  }
  return {-1, 0};
}

void TFIFOBuffer::Put(const void* source, int32_t count) {
  if (count <= 0) return;
  if (static_cast<int64_t>(capacity_) + count > INT32_MAX) throw ESatchelError("FIFO buffer overflow");
  // Example with min 255 and max 65535 on an empty queue, Put of 100000: free is 0, so a
  // 65535-byte block is added. Free becomes 65535, so a 34465-byte block is added, and then the
  // copy starts.
  for (int32_t free = capacity_ - readOffset_ - count_; free < count; free = capacity_ - readOffset_ - count_)
    AddBlock(count - free);
  const uint8_t* from = static_cast<const uint8_t*>(source);
  int32_t left = count;
  while (left > 0) {
    const Where w = WritePosition();
    Block& b = blocks_[static_cast<size_t>(w.block)];
    const int32_t piece = std::min(b.size - w.offset, left);
    std::memcpy(b.data.get() + w.offset, from, static_cast<size_t>(piece));
    from += piece;
    left -= piece;
    count_ += piece;
  }
}

void TFIFOBuffer::Get(void* destination, int32_t count) {
  if (count <= 0) return;
  // Checked before any copying, so a failed Get leaves the queue unchanged.
  if (count_ < count) throw ESatchelError("Read beyond end of FIFO buffer");
  uint8_t* to = static_cast<uint8_t*>(destination);
  int32_t left = count;
  while (left > 0) {
    const Where r = ReadPosition(0);
    const Block& b = blocks_[static_cast<size_t>(r.block)];
    const int32_t piece = std::min(b.size - r.offset, left);
    std::memcpy(to, b.data.get() + r.offset, static_cast<size_t>(piece));
    to += piece;
    left -= piece;
    count_ -= piece;
    readOffset_ += piece;
  }
  if (recycle_)
    RecycleConsumed();
  else if (releaseConsumed_)
    ReleaseConsumedBlocks();
}

void TFIFOBuffer::RecycleConsumed() {
  // An empty queue restarts at the first block, so every block is reused from the start.
  if (count_ == 0 && !blocks_.empty()) readOffset_ = 0;
  for (;;) {
    const Where r = ReadPosition(0);
    // Front blocks wholly passed by the read offset move to the back, so capacity_ is kept.
    if (r.block <= 0) break;
    readOffset_ = std::max(0, readOffset_ - blocks_.front().size);
    std::rotate(blocks_.begin(), blocks_.begin() + 1, blocks_.end());
  }
}

void TFIFOBuffer::ReleaseConsumedBlocks() {
  for (;;) {
    const Where r = ReadPosition(0);
    // Stops once the first block holds unread bytes; an empty queue frees every block and
    // capacity_ drops to 0.
    if ((r.block <= 0) && (count_ != 0 || blocks_.empty())) break;
    if (blocks_.empty()) break;
    readOffset_ = std::max(0, readOffset_ - blocks_.front().size);
    capacity_ -= blocks_.front().size;
    blocks_.erase(blocks_.begin());
  }
}

// --- TConnectedStream ------------------------------------------------------

TConnectedStream::TConnectedStream(TStream& stream, int32_t offset) : offset_(offset), stream_(stream) {
  SetConnectedPosition(0);
}

void TConnectedStream::SetConnectedPosition(int32_t position) {
  const int64_t target = static_cast<int64_t>(position) + offset_;
  // The window start plus the position must stay within 0..INT32_MAX.
  if (target < 0 || target > INT32_MAX) throw EStreamError("Seek out of range");
  stream_.SetPosition(static_cast<int32_t>(target));
}

int32_t TConnectedStream::Seek(int32_t offset, int origin) {
  switch (origin) {
    case soFromBeginning: SetConnectedPosition(offset); break;
    case soFromCurrent: SetConnectedPosition(offset + GetConnectedPosition()); break;
    case soFromEnd: SetConnectedPosition(offset + GetConnectedSize()); break;
    // An unknown origin leaves the position as it is.
    default: break;
  }
  return GetConnectedPosition();
}

}  // namespace satchel
