/*
 * Wraps zlib's deflate and inflate as streams layered over another stream. Each adapter owns a 64
 * KiB buffer and a z_stream kept inside ZState, and it remembers its own offset in the inner
 * stream. It calls SyncInner before touching the inner stream and RecordInner after each transfer,
 * so other code may share and move that stream in between. Compression fills the buffer, writes it
 * out each time it is full, and Finish flushes the end marker and the tail. Decompression refills
 * the buffer from the inner stream on demand and stops at the zlib end marker. Check turns zlib's
 * negative codes into the matching error type.
 */
#include "storage/zlib_streams.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace satchel {

namespace {

// Indexed by TCompressionLevel, so clDefault (2) selects Z_DEFAULT_COMPRESSION.
constexpr int kLevels[4] = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION};

template <class Error>
int Check(int code) {
  // Only negative zlib codes raise. Z_OK, Z_STREAM_END and Z_NEED_DICT are passed back for the
  // caller to judge.
  if (code < 0) throw Error("error");
  return code;
}

}  // namespace

struct TCustomZlibStream::ZState {
  z_stream s{};
};

// Reads and writes start at the inner stream's position at construction time.
TCustomZlibStream::TCustomZlibStream(TStream& inner)
    : inner_(inner),
      innerPos_(inner.GetPosition()),
      z_(std::make_unique<ZState>()),
      buffer_(new uint8_t[kBufferSize]) {}

TCustomZlibStream::~TCustomZlibStream() = default;

void TCustomZlibStream::SyncInner() {
  // Seeks only when something else has moved the inner stream, which avoids a needless seek on
  // every call.
  if (inner_.GetPosition() != innerPos_) inner_.SetPosition(innerPos_);
}

void TCustomZlibStream::RecordInner() { innerPos_ = inner_.GetPosition(); }

// --- TCompressionStream ----------------------------------------------------

TCompressionStream::TCompressionStream(TCompressionLevel level, TStream& destination)
    : TCustomZlibStream(destination) {
  // A level outside the table falls back to clDefault instead of indexing past the array.
  const int index = level < clNone || level > clMax ? clDefault : level;
  z_->s.next_out = buffer_.get();
  z_->s.avail_out = kBufferSize;
  // Output space is set before init, so deflate can write into the buffer from its first call.
  Check<ECompressionError>(deflateInit(&z_->s, kLevels[index]));
}

TCompressionStream::~TCompressionStream() {
  // Finish writes to the inner stream, so that stream must still exist when this destructor runs.
  // Calling Abandon beforehand makes this step write nothing.
  if (!finished_) {
    try {
      Finish();
    } catch (...) {
      // A destructor cannot report; callers that care call Finish themselves.
    }
  }
  // zlib's state is released whether or not Finish succeeded.
  deflateEnd(&z_->s);
}

int32_t TCompressionStream::Read(void*, int32_t) { throw ECompressionError("Invalid stream operation"); }

int32_t TCompressionStream::Write(const void* buffer, int32_t count) {
  if (finished_) throw ECompressionError("Invalid stream operation");
  if (count <= 0) return 0;
  z_stream& s = z_->s;
  s.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  s.avail_in = static_cast<uInt>(count);
  SyncInner();
  // deflate may take in input without producing any output. The buffer goes to the inner stream
  // only when it is full, so small writes gather in it.
  while (s.avail_in > 0) {
    Check<ECompressionError>(deflate(&s, Z_NO_FLUSH));
    if (s.avail_out == 0) {
      inner_.WriteBuffer(buffer_.get(), kBufferSize);
      s.next_out = buffer_.get();
      s.avail_out = kBufferSize;
      RecordInner();
    }
  }
  return count;
}

int32_t TCompressionStream::Seek(int32_t offset, int origin) {
  // Reporting total input as the position lets GetPosition work. GetSize seeks to the end and
  // therefore raises.
  if (offset == 0 && origin == soFromCurrent) return static_cast<int32_t>(z_->s.total_in);
  throw ECompressionError("Invalid stream operation");
}

uint32_t TCompressionStream::TotalIn() const { return static_cast<uint32_t>(z_->s.total_in); }

void TCompressionStream::Finish() {
  if (finished_) return;
  finished_ = true;  // even on failure: a half-finished stream is not resumed
  z_stream& s = z_->s;
  s.next_in = nullptr;
  s.avail_in = 0;
  SyncInner();
  // With Z_FINISH, deflate returns Z_OK while it runs out of output space and Z_STREAM_END once
  // the end marker and checksum are out. Each full buffer is written and the loop continues until
  // the end is reached.
  for (;;) {
    const int rc = Check<ECompressionError>(deflate(&s, Z_FINISH));
    if (s.avail_out == 0) {
      inner_.WriteBuffer(buffer_.get(), kBufferSize);
      s.next_out = buffer_.get();
      s.avail_out = kBufferSize;
      RecordInner();
      if (rc != Z_STREAM_END) continue;
    }
    if (rc == Z_STREAM_END) break;
  }
  // The used front of the buffer is the tail. For example, 65536 minus 65000 free bytes leaves 536
  // bytes to write.
  const int32_t pending = kBufferSize - static_cast<int32_t>(s.avail_out);
  if (pending > 0) {
    inner_.WriteBuffer(buffer_.get(), pending);
    s.next_out = buffer_.get();
    s.avail_out = kBufferSize;
    RecordInner();
  }
}

// Marks the stream finished, so the destructor writes nothing and any later Write raises.
void TCompressionStream::Abandon() { finished_ = true; }

// --- TDecompressionStream --------------------------------------------------

TDecompressionStream::TDecompressionStream(TStream& source) : TCustomZlibStream(source) {
  z_->s.next_in = buffer_.get();
  z_->s.avail_in = 0;
  Check<EDecompressionError>(inflateInit(&z_->s));
}

TDecompressionStream::~TDecompressionStream() { inflateEnd(&z_->s); }

int32_t TDecompressionStream::Read(void* buffer, int32_t count) {
  // After the end marker, every read returns 0, even when the source holds more bytes.
  if (count <= 0 || ended_) return 0;
  z_stream& s = z_->s;
  s.next_out = static_cast<Bytef*>(buffer);
  s.avail_out = static_cast<uInt>(count);
  SyncInner();
  while (s.avail_out > 0) {
    // Input is refilled, up to 64 KiB from the inner stream, only once inflate has used all of it.
    if (s.avail_in == 0) {
      const int32_t got = inner_.Read(buffer_.get(), kBufferSize);
      // The source ran dry before the end marker: the data are truncated.
      if (got <= 0) throw EDecompressionError("error");
      RecordInner();
      s.next_in = buffer_.get();
      s.avail_in = static_cast<uInt>(got);
    }
    // These snapshots detect a call that made no progress at all.
    const uInt outBefore = s.avail_out;
    const uInt inBefore = s.avail_in;
    const int rc = Check<EDecompressionError>(inflate(&s, Z_NO_FLUSH));
    // Z_STREAM_END comes after inflate has checked the trailing Adler-32. The bytes produced so
    // far are returned.
    if (rc == Z_STREAM_END) {
      ended_ = true;
      break;
    }
    // Z_NEED_DICT (a preset dictionary we never have) or any stall would
    // otherwise spin forever.
    if (rc != Z_OK || (s.avail_out == outBefore && s.avail_in == inBefore)) throw EDecompressionError("error");
  }
  // The bytes delivered by this call are count minus the space inflate left unfilled.
  return count - static_cast<int32_t>(s.avail_out);
}

int32_t TDecompressionStream::Write(const void*, int32_t) { throw EDecompressionError("Invalid stream operation"); }

int32_t TDecompressionStream::Seek(int32_t offset, int origin) {
  z_stream& s = z_->s;
  const int64_t delivered = static_cast<int64_t>(s.total_out);
  // A restart resets inflate and rewinds the source to absolute 0, not to the position it had at
  // construction.
  if (offset == 0 && origin == soFromBeginning) {
    Check<EDecompressionError>(inflateReset(&s));
    s.next_in = buffer_.get();
    s.avail_in = 0;
    ended_ = false;
    inner_.SetPosition(0);
    innerPos_ = 0;
  } else if ((origin == soFromCurrent && offset >= 0) || (origin == soFromBeginning && offset > delivered)) {
    int64_t skip = origin == soFromCurrent ? offset : offset - delivered;
    uint8_t scratch[4096];
    while (skip > 0) {
      const int32_t piece = static_cast<int32_t>(std::min<int64_t>(skip, sizeof scratch));
      // A stream that ends before the target raises EReadError instead of stopping short.
      if (Read(scratch, piece) != piece) throw EReadError();
      skip -= piece;
    }
  } else {
    throw EDecompressionError("Invalid stream operation");
  }
  return static_cast<int32_t>(s.total_out);
}

uint32_t TDecompressionStream::TotalIn() const { return static_cast<uint32_t>(z_->s.total_in); }
uint32_t TDecompressionStream::TotalOut() const { return static_cast<uint32_t>(z_->s.total_out); }

}  // namespace satchel
