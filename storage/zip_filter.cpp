#include "storage/zip_filter.h"

#include "storage/errors.h"

namespace satchel {

TZipFilter::~TZipFilter() {
  CloseQuietly();
  zstream_.reset();
}

void TZipFilter::Open(uint8_t mode) {
  zstream_.reset();
  staging_.SetSize(0);
  staged_ = false;
  if (mode == pmRead)
    zstream_ = std::make_unique<TDecompressionStream>(staging_);
  else
    zstream_ = std::make_unique<TCompressionStream>(clDefault, staging_);
  TDataFilter::Open(mode);
}

int32_t TZipFilter::Read(void* buffer, int32_t count) {
  auto* z = dynamic_cast<TDecompressionStream*>(zstream_.get());
  if (!z) throw EDecompressionError("Invalid stream operation");
  if (count <= 0) return 0;
  if (!staged_) {
    if (packedSize_ < 0) throw EDecompressionError("error");
    // An entry without bytes has no zlib stream at all.
    if (packedSize_ == 0) return 0;
    CopyStream(*next_, staging_, -1, packedSize_, 0);
    staging_.SetPosition(0);
    staged_ = true;
  }
  const int32_t n = z->Read(buffer, count);
  bytesRead_ += n;
  // Once the recorded plain size is delivered the zlib stream must end
  // there (checksum included) and fill PackedSize exactly; callers stop
  // reading at PlainSize and would not notice otherwise.
  if (bytesRead_ >= plainSize_ && !z->AtStreamEnd()) {
    uint8_t extra;
    if (z->Read(&extra, 1) != 0) throw EDecompressionError("error");
  }
  if (z->AtStreamEnd() && z->TotalIn() != static_cast<uint32_t>(staging_.GetSize()))
    throw EDecompressionError("error");
  return n;
}

int32_t TZipFilter::Write(const void* buffer, int32_t count) {
  auto* z = dynamic_cast<TCompressionStream*>(zstream_.get());
  if (!z) throw ECompressionError("Invalid stream operation");
  const int32_t n = z->Write(buffer, count);
  plainSize_ += count;
  return n;
}

void TZipFilter::Flush() {
  TDataFilter::Flush();
  if (auto* z = dynamic_cast<TCompressionStream*>(zstream_.get())) {
    if (z->TotalIn() > 0)
      z->Finish();
    else
      z->Abandon();
  }
  zstream_.reset();
  if (staging_.GetSize() > 0) {
    packedSize_ = staging_.GetSize();
    CopyStream(staging_, *next_, 0, packedSize_, -1);
    staging_.SetSize(0);
  }
}

}  // namespace satchel
