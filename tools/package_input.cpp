/*
 * Opens a package for inspection. When the file is a PE image, the QV_STORAGE resource is located
 * and becomes a TSliceStream window over the file; otherwise the whole file is the window. The
 * header and message table are read through that window, and the entry offsets and end of data are
 * derived from the header's stored sizes. EntryData and ResourceData later hand out more slices
 * over the same file stream, and errors are turned into EInputError messages that name the file.
 */
#include "tools/package_input.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "stub/text_utils.h"
#include "tools/pe_image.h"

namespace satchel::tool {

// Reads are clamped to what is left of the window: with length 100, position 90 and count 50, n is
// 10. The parent is reseeked on every call, so a read by another slice in between does no harm.
int32_t TSliceStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || position_ >= length_) return 0;
  const int32_t n = count < length_ - position_ ? count : length_ - position_;
  parent_.Seek(static_cast<int32_t>(offset_ + position_), soFromBeginning);
  const int32_t got = parent_.Read(buffer, n);
  if (got > 0) position_ += got;
  return got;
}

// Slices are read-only.
int32_t TSliceStream::Write(const void*, int32_t) { throw EWriteError(); }

// The origin picks the base: the start, the current position, or length (the end). A target below
// 0 or past length throws, so the window may sit exactly at its end but never beyond it.
int32_t TSliceStream::Seek(int32_t offset, int origin) {
  int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? position_ : length_;
  if (origin < 0 || origin > 2) throw EStreamError("Invalid seek origin");
  const int64_t target = base + offset;
  if (target < 0 || target > length_) throw EStreamError("Seek out of range");
  position_ = static_cast<int32_t>(target);
  return position_;
}

// The offsets were computed when the package was opened. This check makes a truncated package
// raise an error naming the entry instead of giving short reads.
std::unique_ptr<TSliceStream> TPackageInput::EntryData(size_t index) {
  const TFileInfo& e = header.Entries.at(index);
  const int64_t at = offsets.at(index);
  if (at + e.StoredSize > size)
    throw EInputError(fileName + ": entry " + std::to_string(index) + " \"" + e.Name + "\" needs " +
                      std::to_string(e.StoredSize) + " bytes at offset " + std::to_string(at) +
                      " but the package ends at " + std::to_string(size) + " (truncated)");
  return std::make_unique<TSliceStream>(*stream, at, e.StoredSize);
}

// Resource locations are file offsets, so this slice is over file and not over the package stream.
std::unique_ptr<TSliceStream> TPackageInput::ResourceData(const pe::ResourceLocation& where) {
  return std::make_unique<TSliceStream>(*file, static_cast<int64_t>(where.offset), static_cast<int32_t>(where.size));
}

namespace {

std::optional<pe::ResourceLocation> LocateRcData(const pe::ImageSource& image, const char* name) {
  return pe::LocateResource(image, pe::MakeId(pe::kRtRcData), pe::MakeName(name));
}

// Finds the package and its companions in a setup executable; the package
// then is a window of the file.
void LocateInExecutable(TPackageInput& input, const pe::ImageSource& image) {
  // Any format error while walking the resource tree becomes an EInputError. The dialogs and
  // client DLL are optional; only a missing package resource stops the open.
  std::optional<pe::ResourceLocation> package;
  try {
    package = LocateRcData(image, kPackageResourceName);
    input.dialogs = LocateRcData(image, kDialogsResourceName);
    input.clientDll = LocateRcData(image, kClientDllResourceName);
  } catch (const pe::EPeFormatError& e) {
    throw EInputError(input.fileName + ": damaged Windows program: " + e.what());
  }
  if (!package)
    throw EInputError(input.fileName + ": a Windows program without a QV_STORAGE resource (not a Satchel setup)");
  // From here on the resource's size counts as the whole package, so all later bounds checks stay
  // inside it.
  input.size = package->size;
  input.stream = std::make_unique<TSliceStream>(*input.file, static_cast<int64_t>(package->offset),
                                                static_cast<int32_t>(package->size));
}

std::unique_ptr<TPackageInput> OpenPackageUnnamed(const std::string& fileName) {
  std::error_code ec;
  // Passing ec keeps is_directory from throwing; if the query fails, the path is simply not
  // treated as a folder.
  if (std::filesystem::is_directory(fileName, ec)) throw EInputError(fileName + ": is a folder, not a package");
  auto input = std::make_unique<TPackageInput>();
  input->fileName = fileName;
  input->file = std::make_unique<TFileStream>(fileName, TFileStream::fmOpenRead);
  const pe::StreamImage image(*input->file);
  // Only the MZ and PE signatures are checked here; any other file is taken as a raw package
  // stream.
  input->isPe = pe::IsPeImage(image);
  if (input->isPe) {
    LocateInExecutable(*input, image);
  } else {
    input->size = input->file->GetSize();
    input->stream = std::make_unique<TSliceStream>(*input->file, 0, static_cast<int32_t>(input->size));
  }

  // The header, the message table and the entry data follow one another in the stream, so the
  // position after the table is where the data starts.
  TStream& s = *input->stream;
  if (!input->header.LoadFromStream(s))
    throw EInputError(fileName + ": not a Satchel package: the header cannot be read (stopped at byte " +
                      std::to_string(s.GetPosition()) + " of " + std::to_string(input->size) + ")");
  try {
    input->messages = ReadMessageTable(s);
  } catch (const std::exception&) {
    throw EInputError(fileName + ": the message table after the header is cut off (package of " +
                      std::to_string(input->size) + " bytes)");
  }
  if (input->messages.empty())
    throw EInputError(fileName + ": not a Satchel package: the message table is empty");
  input->dataStart = s.GetPosition();
  try {
    input->offsets = EntryDataOffsets(input->header, input->dataStart);
  } catch (const ESatchelError& e) {
    throw EInputError(fileName + ": " + e.what());
  }
  // For example, a start of 200 with entries storing 50 and 30 bytes gives a dataEnd of 280.
  input->dataEnd = input->dataStart;
  for (const TFileInfo& e : input->header.Entries) input->dataEnd += e.StoredSize;
  return input;
}

}  // namespace

// Errors that already name the file pass through unchanged. Other ESatchelError messages get the
// file name put in front; exceptions of any other type are not caught here.
std::unique_ptr<TPackageInput> OpenPackage(const std::string& fileName) {
  try {
    return OpenPackageUnnamed(fileName);
  } catch (const EInputError&) {
    throw;
  } catch (const EFOpenError&) {
    throw;  // names the file already
  } catch (const ESatchelError& e) {
    throw EInputError(fileName + ": " + e.what());
  }
}

// Units step by 1024: 1023 gives "1023 B", 1536 gives "1.5 KiB", and GiB values show two decimals.
std::string HumanSize(int64_t bytes) {
  char out[32];
  if (bytes < 1024) {
    std::snprintf(out, sizeof out, "%lld B", static_cast<long long>(bytes));
  } else if (bytes < 1024 * 1024) {
    std::snprintf(out, sizeof out, "%.1f KiB", bytes / 1024.0);
  } else if (bytes < 1024LL * 1024 * 1024) {
    std::snprintf(out, sizeof out, "%.1f MiB", bytes / (1024.0 * 1024));
  } else {
    std::snprintf(out, sizeof out, "%.2f GiB", bytes / (1024.0 * 1024 * 1024));
  }
  return out;
}

}  // namespace satchel::tool
