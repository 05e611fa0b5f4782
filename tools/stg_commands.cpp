/*
 * Implements the "stg list", "stg extract" and "stg create" commands. List and extract first copy
 * the given storage file into a private temporary file, open that copy through OpenStorage, which
 * turns storage codes and exceptions into EInputError under the user's file name, and walk its
 * directory. Extract writes each entry to a hidden ".satchel-part" file beside its target and
 * renames it into place, collecting per-entry failures instead of stopping. Create gathers files
 * and folder contents into numbered entries and likewise writes the whole storage to a hidden
 * temporary file that is renamed over the target at the end.
 */
#include "tools/stg_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "storage/stg.h"
#include "storage/stg_writer.h"
#include "tools/extract_paths.h"
#include "tools/package_input.h"

namespace satchel::tool {

namespace fs = std::filesystem;

namespace {

// Unknown codes are still reported, with their number.
std::string CodeText(uint16_t code) {
  switch (code) {
    case stgOk: return "success";
    case stgExtractFailed: return "extraction failed (corrupt entry or unwritable target)";
    case stgFileNotFound: return "no such file";
    case stgWrongPassword: return "wrong password";
    case stgBadHeader: return "not a storage file (bad header)";
    case stgNoSuchId: return "no entry with that identifier";
    default: return "error code " + std::to_string(code);
  }
}

// A copy of the storage file in the temporary folder, removed on exit.
class TPrivateCopy {
 public:
  // mkstemp creates the file under a unique name; the descriptor is closed at once because only
  // the name is needed, and copy_file must overwrite that empty file.
  explicit TPrivateCopy(const std::string& source) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) throw EInputError(source + ": no such storage file");
    std::string tmpl = (fs::temp_directory_path() / "satchel-stg-XXXXXX").string();
    const int fd = mkstemp(&tmpl[0]);
    if (fd < 0) throw ESatchelError("cannot create a temporary file");
    close(fd);
    path_ = tmpl;
    fs::copy_file(source, path_, fs::copy_options::overwrite_existing, ec);
    if (ec) throw EInputError(source + ": cannot read: " + ec.message());
  }
  // Removal errors are ignored so the destructor never throws.
  ~TPrivateCopy() {
    std::error_code ec;
    fs::remove(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// No --password option gives an empty password.
std::string Password(const std::map<std::string, std::string>& values) {
  const auto p = values.find("--password");
  return p == values.end() ? std::string() : p->second;
}

// Errors name the user's file, not the temporary copy, and any exception from Open is rethrown as
// EInputError.
void OpenStorage(TwbFileStg& stg, const std::string& copy, const std::string& name, const std::string& password) {
  uint16_t code;
  try {
    code = stg.Open(copy, password);
  } catch (const std::exception& e) {
    throw EInputError(name + ": cannot open: " + e.what());
  }
  if (code != stgOk) throw EInputError(name + ": " + CodeText(code));
}

}  // namespace

int StgList(const std::vector<std::string>& positional, const std::map<std::string, std::string>& values,
            std::ostream& out, std::ostream&) {
  if (positional.size() != 1) throw std::invalid_argument("stg list takes one STG file");
  TPrivateCopy copy(positional[0]);
  TwbFileStg stg;
  OpenStorage(stg, copy.Path(), positional[0], Password(values));
  // std::dec puts the stream back to decimal after the flags so the entry count and the table
  // below print normally.
  out << "version " << stg.Version() << ", flags 0x" << std::hex << stg.Flags() << std::dec
      << ((stg.Flags() & sfPacked) ? " Packed" : "") << ((stg.Flags() & sfScrambled) ? " Scrambled" : "")
      << ((stg.Flags() & sfEncrypted) ? " Encrypted" : "") << ((stg.Flags() & sfPasswordProtected) ? " Password" : "")
      << ((stg.Flags() & sfAutoCompact) ? " AutoCompact" : "") << ", " << stg.Directory().size() << " entries\n";
  out << "id\tattributes\tstored\tname\n";
  for (const auto& item : stg.Directory()) {
    const TStgDirEntry& e = *item.second;
    // "0x" plus four hex digits and the terminator need seven of the eight bytes.
    char attr[8];
    std::snprintf(attr, sizeof attr, "0x%04x", e.Attributes());
    // Deleted entries are still listed, marked at the end of the line.
    out << e.Id() << "\t" << attr << "\t" << e.StoredSize() << "\t" << e.Name()
        << ((e.Attributes() & kStgAttrDeleted) ? "\t(deleted)" : "") << "\n";
  }
  stg.Close();
  return 0;
}

int StgExtract(const std::vector<std::string>& positional, const std::map<std::string, std::string>& values,
               std::ostream& out, std::ostream& err) {
  if (positional.size() != 1) throw std::invalid_argument("stg extract takes one STG file");
  const auto dir = values.find("-d");
  if (dir == values.end()) throw std::invalid_argument("stg extract needs -d DIR");
  TPrivateCopy copy(positional[0]);
  TwbFileStg stg;
  OpenStorage(stg, copy.Path(), positional[0], Password(values));
  std::error_code ec;
  fs::create_directories(dir->second, ec);
  if (!fs::is_directory(dir->second, ec)) throw EInputError(dir->second + ": cannot create the output folder");
  int failures = 0, written = 0;
  for (const auto& item : stg.Directory()) {
    const TStgDirEntry& e = *item.second;
    if (e.Attributes() & kStgAttrDeleted) continue;
    const std::string what = positional[0] + ": entry " + std::to_string(e.Id()) + " \"" + e.Name() + "\"";
    // Each entry's failure is caught below and counted, so one bad entry does not stop the others.
    try {
      std::vector<std::string> parts;
      try {
        parts = SafeRelativePath("", e.Name());
      } catch (const EUnsafePath& ex) {
        throw EInputError(what + ": refused, it would be written outside " + dir->second + ": " + ex.what());
      }
      fs::path target(dir->second);
      // Every component but the last is a folder; symlink_status does not follow links, so a
      // symlink, even to a folder, counts as in the way.
      for (size_t i = 0; i + 1 < parts.size(); ++i) {
        target /= parts[i];
        const fs::file_status st = fs::symlink_status(target, ec);
        if (st.type() == fs::file_type::not_found)
          fs::create_directory(target, ec);
        else if (st.type() != fs::file_type::directory)
          throw EInputError(what + ": " + target.string() + " is in the way (not a folder)");
      }
      target /= parts.back();
      // The partial file sits in the target's folder so the rename stays on one filesystem, and a
      // failed extraction never leaves a half-written file under the real name.
      const std::string temp = (target.parent_path() / ("." + target.filename().string() + ".satchel-part")).string();
      const uint16_t code = stg.ExtractEntry(e.Id(), temp);
      if (code != stgOk) {
        fs::remove(temp, ec);
        throw EInputError(what + ": " + CodeText(code));
      }
      fs::rename(temp, target, ec);
      if (ec) {
        fs::remove(temp, ec);
        throw EInputError(what + ": cannot write " + target.string());
      }
      ++written;
    } catch (const ESatchelError& ex) {
      err << "satchel: " << ex.what() << "\n";
      ++failures;
    }
  }
  stg.Close();
  // Any failure makes the exit status 1, even when other entries were written.
  if (failures) {
    err << "satchel: " << positional[0] << ": " << failures << " entries were not extracted\n";
    return 1;
  }
  out << positional[0] << ": " << written << " files extracted to " << dir->second << "\n";
  return 0;
}

int StgCreate(const std::vector<std::string>& positional, const std::map<std::string, std::string>& values,
              const std::map<std::string, bool>& switches, std::ostream& out, std::ostream&) {
  if (positional.size() < 2) throw std::invalid_argument("stg create takes STG and the files to store");
  const std::string& target = positional[0];
  TStgWriterOptions options;
  options.Password = Password(values);
  options.Flags = 0;
  // Packing is on unless --store is given; a password alone sets only password protection, while
  // --encrypt also needs one.
  if (!switches.count("--store")) options.Flags |= sfPacked;
  if (switches.count("--scramble")) options.Flags |= sfScrambled;
  if (switches.count("--encrypt")) {
    if (options.Password.empty()) throw std::invalid_argument("--encrypt needs --password");
    options.Flags |= sfEncrypted;
  }
  if (!options.Password.empty()) options.Flags |= sfPasswordProtected;

  // Files given, and every file below folders given, named by their path
  // relative to the folder (with "\").
  std::vector<std::pair<std::string, std::string>> items;  // source, name
  // Each folder argument adds its regular files in sorted order, named relative to that folder
  // with "\"; e.g. "d/x/y.txt" under "d" becomes "x\y.txt". A single file is named by its file
  // name.
  for (size_t i = 1; i < positional.size(); ++i) {
    std::error_code ec;
    const fs::path p(positional[i]);
    if (fs::is_directory(p, ec)) {
      std::vector<fs::path> found;
      for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) found.push_back(it->path());
      std::sort(found.begin(), found.end());
      for (const fs::path& f : found) {
        std::string rel = f.lexically_relative(p).generic_string();
        std::replace(rel.begin(), rel.end(), '/', '\\');
        items.emplace_back(f.string(), rel);
      }
    } else if (fs::is_regular_file(p, ec)) {
      items.emplace_back(p.string(), p.filename().string());
    } else {
      throw EInputError(positional[i] + ": no such file or folder");
    }
  }
  // All names are checked before anything is written, so an overlong name leaves no partial
  // output.
  for (const auto& item : items)
    if (item.second.size() > kStgNameMax)
      throw EInputError(item.first + ": the name \"" + item.second + "\" is longer than 64 characters");

  const fs::path final(target);
  const std::string temp = (final.parent_path() / ("." + final.filename().string() + ".satchel-part")).string();
  {
    TStgWriter writer(temp, options);
    // Identifiers start at 1 and follow the order of items.
    int32_t id = 1;
    for (const auto& item : items) {
      TFileStream in(item.first, TFileStream::fmOpenRead);
      TStgEntrySpec spec;
      spec.Name = item.second;
      spec.Id = id++;
      writer.AddEntry(spec, in);
    }
    // The writer sits in its own block so it is destroyed before the rename below.
    writer.Finish();
  }
  std::error_code ec;
  // Only a complete storage replaces the target; on a failed rename the temporary file is removed.
  fs::rename(temp, final, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw ESatchelError(target + ": cannot write: " + ec.message());
  }
  out << target << ": " << items.size() << " entries stored\n";
  return 0;
}

}  // namespace satchel::tool
