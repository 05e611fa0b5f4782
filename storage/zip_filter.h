// The compression filter: an entry's whole zlib stream is staged in memory.
// Writing deflates into Staging and pushes it below on Flush (PackedSize is
// the stream's length; an entry with no bytes stores nothing at all).
// Reading pulls exactly PackedSize bytes from below, then inflates from
// memory; a stream that ends early, or is followed by extra bytes inside
// PackedSize, raises EDecompressionError.
#pragma once

#include <memory>

#include "storage/pipeline.h"
#include "storage/zlib_streams.h"

namespace satchel {

class TZipFilter : public TDataFilter {
 public:
  explicit TZipFilter(std::unique_ptr<TDataFilter> next) : TDataFilter(std::move(next)) {}
  ~TZipFilter() override;

  void Open(uint8_t mode) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  void Flush() override;

 private:
  TMemoryStream staging_;
  std::unique_ptr<TCustomZlibStream> zstream_;
  bool staged_ = false;
};

}  // namespace satchel
