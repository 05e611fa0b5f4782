/*
 * Builds a setup from a project file. BuildSetup loads the project, reads and checks the stub, and
 * writes the package either straight to the output (package only) or into memory. It then embeds
 * that package and any zlib-compressed companion libraries as RCDATA resources of the stub and
 * writes the result under a temporary name that is renamed into place. WriteProjectPackage feeds
 * every project file to the package writer in project order, and the entry counts in the report
 * are read from the project's header afterwards.
 */
#include "tools/package_builder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "stub/package_writer.h"
#include "tools/pe_resources.h"

namespace satchel::tool {

namespace fs = std::filesystem;

void WriteProjectPackage(TProject& project, TStream& out, const BuildProgress& progress) {
  // The writer receives the full entry plan up front; the sources are then added through AddNext
  // in the same order as the plan, one file per call.
  std::vector<TFileInfo> planned;
  for (const TProjectFile& f : project.files) {
    TFileInfo e;
    e.Name = f.name;
    e.FolderIndex = f.folderIndex;
    e.Compressed = f.compressed;
    planned.push_back(e);
  }
  // Set before the writer is built, since the writer takes the header at construction; the index
  // is narrowed to 16 bits.
  project.header.InfIndex = static_cast<int16_t>(project.setupScriptFile);
  TPackageStreamWriter writer(out, project.header, project.messages, project.password, std::move(planned));
  int64_t bytes = 0;
  for (size_t i = 0; i < project.files.size(); ++i) {
    const TProjectFile& f = project.files[i];
    TFileStream in(f.source, TFileStream::fmOpenRead);
    bytes += writer.AddNext(in).UnpackedSize;
    // Reports the files done, the file count and the running total of unpacked bytes.
    if (progress) progress(i + 1, project.files.size(), bytes, f.name);
  }
  // Must follow the last AddNext call.
  writer.Finish();
}

std::vector<uint8_t> BuildPackageBytes(TProject& project, const BuildProgress& progress) {
  TMemoryStream out;
  WriteProjectPackage(project, out, progress);
  // Moves the buffer out of the memory stream rather than copying it.
  return std::move(out.Data());
}

// Reads the whole file into memory and compresses it with zlib at the default level. compressBound
// gives the worst-case output size, compress2 shrinks size to the bytes actually produced, and the
// buffer is trimmed to that.
std::vector<uint8_t> CompressFile(const std::string& path) {
  TFileStream in(path, TFileStream::fmOpenRead);
  std::vector<uint8_t> data(static_cast<size_t>(in.GetSize()));
  in.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> packed(size);
  if (compress2(packed.data(), &size, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    throw ESatchelError(path + ": cannot compress");
  packed.resize(size);
  return packed;
}

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  TFileStream in(path, TFileStream::fmOpenRead);
  std::vector<uint8_t> data(static_cast<size_t>(in.GetSize()));
  in.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  return data;
}

// Writes beside the target and renames, so a failed build leaves no file
// that looks finished.
void WriteAtomically(const std::string& path, const std::vector<uint8_t>& data, mode_t mode) {
  const fs::path target(path);
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(&tmpl[0]);
  if (fd < 0) throw ESatchelError(path + ": cannot create the output file: " + std::strerror(errno));
  size_t done = 0;
  while (done < data.size()) {
    // Partial writes continue where they stopped, and an interrupted write is retried.
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before close and unlink, which may overwrite it.
      const std::string why = std::strerror(errno);
      close(fd);
      unlink(tmpl.c_str());
      throw ESatchelError(path + ": cannot write the output file: " + why);
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file readable by the owner only; the mode given here is applied before the
  // rename.
  fchmod(fd, mode);
  if (close(fd) != 0 || std::rename(tmpl.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    unlink(tmpl.c_str());
    throw ESatchelError(path + ": cannot write the output file: " + why);
  }
}

// A file under a temporary name beside its final name, removed unless it
// was renamed to that name.
class TTempFile {
 public:
  // mkstemp makes a unique empty file, which is closed at once; the caller reopens it by Path().
  explicit TTempFile(const std::string& finalName) {
    fs::path dir = fs::path(finalName).parent_path();
    if (dir.empty()) dir = ".";
    path_ = (dir / ("." + fs::path(finalName).filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(&path_[0]);
    if (fd < 0) throw ESatchelError(finalName + ": cannot create: " + std::strerror(errno));
    close(fd);
  }
  ~TTempFile() {
    if (!committed_) unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  // Applies mode and renames onto target. On failure committed_ stays false, so the destructor
  // removes the temporary file.
  void CommitAs(const std::string& target, mode_t mode) {
    chmod(path_.c_str(), mode);
    if (std::rename(path_.c_str(), target.c_str()) != 0)
      throw ESatchelError(target + ": cannot write the output file: " + std::strerror(errno));
    committed_ = true;
  }

 private:
  std::string path_;
  bool committed_ = false;
};

}  // namespace

// Looks for satchel-stub.exe first beside the running program, then in dist under the current
// folder, then in a dist folder under each parent of the program's folder, stopping below the
// root. Returns an empty string when none is a regular file.
std::string DefaultStubPath(const std::string& selfExe) {
  std::error_code ec;
  const fs::path self = fs::weakly_canonical(fs::path(selfExe), ec);
  const fs::path beside = self.parent_path() / "satchel-stub.exe";
  if (!selfExe.empty() && fs::is_regular_file(beside, ec)) return beside.string();
  if (fs::is_regular_file("dist/satchel-stub.exe", ec)) return "dist/satchel-stub.exe";
  if (!selfExe.empty()) {
    for (fs::path dir = self.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
      const fs::path candidate = dir / "dist" / "satchel-stub.exe";
      if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
  }
  return std::string();
}

TBuildReport BuildSetup(const TBuildOptions& options, const BuildProgress& progress) {
  TBuildReport report;
  TProject project = LoadProject(options.project);
  report.warnings = project.warnings;

  std::vector<uint8_t> stub;
  // The stub is read and checked before any package work, so a missing or non-PE stub fails early.
  if (!options.packageOnly) {
    report.stubUsed = options.stub;
    if (report.stubUsed.empty())
      throw ESatchelError("no stub found: put satchel-stub.exe beside satchel or give --stub PATH");
    stub = ReadFile(report.stubUsed);
    if (!pe::IsPeImage(stub)) throw ESatchelError(report.stubUsed + ": the stub is not a Windows program");
  }

  std::vector<uint8_t> package;
  if (options.packageOnly) {
    TTempFile outFile(options.output);
    {
      TFileStream out(outFile.Path(), TFileStream::fmCreate);
      WriteProjectPackage(project, out, progress);
      report.packageSize = out.GetSize();
    }
    outFile.CommitAs(options.output, 0644);
  } else {
    package = BuildPackageBytes(project, progress);
    report.packageSize = static_cast<int64_t>(package.size());
  }
  report.entries = project.header.Entries.size();
  for (const TFileInfo& e : project.header.Entries) report.unpacked += e.UnpackedSize;
  // A package-only build is complete here; no resources are embedded.
  if (options.packageOnly) return report;
  std::vector<pe::ResourceUpdate> updates;
  // The package and any library are stored as RCDATA with US English language IDs; library files
  // are embedded zlib-compressed, the form verify expects for them.
  updates.push_back({pe::MakeId(pe::kRtRcData), pe::MakeName(kPackageResourceName), pe::kLangEnUs, std::move(package)});
  if (!project.clientLibrary.empty())
    updates.push_back({pe::MakeId(pe::kRtRcData), pe::MakeName(kClientDllResourceName), pe::kLangEnUs,
                       CompressFile(project.clientLibrary)});
  if (!project.dialogLibrary.empty())
    updates.push_back({pe::MakeId(pe::kRtRcData), pe::MakeName(kDialogsResourceName), pe::kLangEnUs,
                       CompressFile(project.dialogLibrary)});
  bool signatureDropped = false;
  std::vector<uint8_t> image;
  try {
    // Only PE format errors are reworded to name the stub; other errors pass through unchanged.
    image = pe::UpdateResources(stub, updates, &signatureDropped);
  } catch (const pe::EPeFormatError& e) {
    throw ESatchelError(report.stubUsed + ": cannot embed the package into the stub: " + e.what());
  }
  if (signatureDropped)
    report.warnings.push_back(report.stubUsed + ": the stub was signed; the signature no longer matches and was dropped (sign " +
                              options.output + " again)");
  std::string base = fs::path(options.output).filename().string();
  // The name is compared case-insensitively, so "Setup.EXE" also gets the warning.
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (base == "setup.exe")
    report.warnings.push_back(options.output +
                              ": Windows applies installer compatibility shims to programs named setup.exe; "
                              "a more specific name avoids them");
  // The finished executable is written with mode 0755.
  WriteAtomically(options.output, image, 0755);
  return report;
}

}  // namespace satchel::tool
