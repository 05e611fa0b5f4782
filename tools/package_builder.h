// `satchel build`: a project file becomes a package stream, embedded into a
// copy of the stub as the RCDATA resource "QV_STORAGE" (with "CLIENT_DLL"
// and "DIALOGS", zlib-compressed, when the project names them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/stream.h"
#include "tools/project_file.h"

namespace satchel::tool {

// Called after each file: files done, all files, bytes read so far, name.
using BuildProgress = std::function<void(size_t, size_t, int64_t, const std::string&)>;

// Encodes every file of the project and writes the whole package stream to
// out, which must be seekable (the header is rewritten at the end).
void WriteProjectPackage(TProject& project, TStream& out, const BuildProgress& progress = nullptr);

// The package in memory.
std::vector<uint8_t> BuildPackageBytes(TProject& project, const BuildProgress& progress = nullptr);

// A zlib stream (default level) of the file, as "CLIENT_DLL" and "DIALOGS" hold them.
std::vector<uint8_t> CompressFile(const std::string& path);

struct TBuildOptions {
  std::string project;
  std::string output;
  std::string stub;          // empty: DefaultStubPath
  bool packageOnly = false;  // write the raw package stream, no executable
};

struct TBuildReport {
  int64_t packageSize = 0;
  size_t entries = 0;
  int64_t unpacked = 0;
  std::string stubUsed;
  std::vector<std::string> warnings;
};

// Builds; the output appears complete or not at all (written beside it
// under a temporary name, then renamed). Raises EProjectError for a bad
// project, ESatchelError for anything else.
TBuildReport BuildSetup(const TBuildOptions& options, const BuildProgress& progress = nullptr);

// The stub a build uses without --stub: satchel-stub.exe beside the satchel
// executable, else dist/satchel-stub.exe in the current folder or in a
// folder above the executable. Empty when none exists.
std::string DefaultStubPath(const std::string& selfExe);

}  // namespace satchel::tool
