/*
 * Runs the satchel command line. RunSatchel picks the command from args[0], parses the remaining
 * words with ParseArgs against the options that command accepts, and hands the result to one Cmd
 * function or to the stg functions. info and list only print header fields. verify and extract
 * check the password, then decode each entry in order through DecodeOne, into either a discarding
 * stream or a file written under a temporary name. EUsage and std::invalid_argument end with the
 * usage text and exit code 2, any other std::exception with code 1, while verify and extract
 * collect per-entry failures and report them once the progress line is finished.
 */
#include "tools/commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <map>
#include <sstream>

#include "storage/crypt_stream.h"
#include "storage/zlib_streams.h"
#include "stub/decode_entry.h"
#include "tools/extract_paths.h"
#include "tools/package_builder.h"
#include "tools/package_input.h"
#include "tools/progress.h"
#include "tools/stg_commands.h"

namespace satchel::tool {

namespace fs = std::filesystem;

namespace {

// Printed to err when no command is given or after a usage error, and to out for --help.
const char kUsage[] =
    "usage: satchel <command> [options]\n"
    "\n"
    "commands:\n"
    "  build PROJECT -o OUT.exe [--stub STUB.exe] [--package-only]\n"
    "                        build a setup from a project file\n"
    "  info FILE             header fields, flags, folders, messages, components\n"
    "  list FILE             one line per entry\n"
    "  verify FILE [--password P]\n"
    "                        decode every entry and check the package\n"
    "  extract FILE -d DIR [--password P]\n"
    "                        write every entry under DIR\n"
    "  stg create STG [--password P] [--scramble] [--encrypt] [--store] FILE...\n"
    "  stg list STG [--password P]\n"
    "  stg extract STG -d DIR [--password P]\n"
    "  --help | --version\n"
    "\n"
    "FILE is a Satchel setup executable or a raw package stream.\n";

// Marks a mistake in the command line itself; RunSatchel catches it apart from other errors so the
// usage text follows the message and the exit code is kExitUsage rather than kExitBadInput.
class EUsage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options of one command: flags with values, switches and the positionals.
struct Args {
  // Words not starting with '-', in command-line order; a lone "-" counts as positional because of
  // the size check in ParseArgs.
  std::vector<std::string> positional;
  // Keyed by the option as typed, dashes included, e.g. "--password" or "-d"; each key appears at
  // most once.
  std::map<std::string, std::string> values;
  // Holds only switches that were given, always set to true, so callers test with count().
  std::map<std::string, bool> switches;
};

// Scans args from index from; each word starting with '-' must match an entry in withValue or
// switches, otherwise EUsage. A value option takes the next word whatever it looks like, so
// "--password -x" stores "-x" as the password. Giving a value option twice is an error, while a
// repeated switch is simply set again.
Args ParseArgs(const std::vector<std::string>& args, size_t from, const std::vector<std::string>& withValue,
               const std::vector<std::string>& switches) {
  Args parsed;
  for (size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 1 && a[0] == '-') {
      bool known = false;
      for (const std::string& v : withValue) {
        if (a == v) {
          // A value option as the last word has nothing to consume.
          if (i + 1 >= args.size()) throw EUsage(a + " needs a value");
          if (parsed.values.count(a)) throw EUsage(a + " is given twice");
          parsed.values[a] = args[++i];
          known = true;
        }
      }
      for (const std::string& s : switches) {
        if (a == s) {
          parsed.switches[a] = true;
          known = true;
        }
      }
      if (!known) throw EUsage("unknown option " + a);
    } else {
      parsed.positional.push_back(a);
    }
  }
  return parsed;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Joins the names from kHeaderFlagNames of every matching bit set in flags, then appends the top
// four bits, if any are set, as hex marked "(no meaning)". With flags 0 the result is "(none)".
std::string FlagNames(uint16_t flags) {
  std::string names;
  for (const THeaderFlagName& f : kHeaderFlagNames)
    if (flags & f.Flag) names += (names.empty() ? "" : " ") + std::string(f.Name);
  if (flags & 0xF000) {
    std::ostringstream extra;
    extra << "0x" << std::hex << std::setw(4) << std::setfill('0') << (flags & 0xF000);
    names += (names.empty() ? "" : " ") + extra.str() + "(no meaning)";
  }
  return names.empty() ? "(none)" : names;
}

// Four zero-padded lowercase hex digits after "0x", e.g. 10 gives "0x000a".
std::string Hex4(uint16_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << std::setw(4) << std::setfill('0') << v;
  return s.str();
}

// --- info --------------------------------------------------------------------

int CmdInfo(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.positional.size() != 1) throw EUsage("info takes one FILE");
  auto in = OpenPackage(a.positional[0]);
  const TQVHeaderSL& h = in->header;
  // Pads each label to 24 columns so the values line up.
  auto row = [&](const char* label, const std::string& value) {
    out << std::left << std::setw(24) << label << value << "\n";
  };
  row("file:", in->fileName + (in->isPe ? " (setup executable, resource QV_STORAGE)" : " (package stream)"));
  row("package size:", std::to_string(in->size) + " bytes");
  row("flags:", Hex4(h.Flags) + " " + FlagNames(h.Flags));
  row("password:", h.HasFlag(hfPassword) ? "yes (check block of " + std::to_string(h.PasswordCheckSize) + " bytes)" : "no");
  // The sum runs in 64 bits, so many large entries do not overflow the unpacked total.
  int64_t unpacked = 0;
  for (const TFileInfo& e : h.Entries) unpacked += e.UnpackedSize;
  row("entries:", std::to_string(h.Entries.size()) + " (" + HumanSize(unpacked) + " unpacked, " +
                      HumanSize(in->dataEnd - in->dataStart) + " stored)");
  row("entry data:", "bytes " + std::to_string(in->dataStart) + " to " + std::to_string(in->dataEnd) +
                         (in->dataEnd == in->size ? "" : " (the package stream has " + std::to_string(in->size) + ")"));
  row("default folder:", Quote(h.DefaultFolder));
  // The pattern is printed only when the flag is set and the message table is long enough to hold
  // it.
  row("numbered subfolder:", h.HasFlag(hfNumberedSubfolder) && in->messages.size() > msgSubfolderPattern
                                 ? Quote(in->messages[msgSubfolderPattern]) : "no");
  row("ask for folder:", h.HasFlag(hfAskFolder) ? "yes" : "no");
  row("command:", Quote(h.Command) + " " + Quote(h.CommandParams) +
                      (h.HasFlag(hfRunCommand) ? (h.HasFlag(hfWaitCommand) ? " (run and wait)" : " (start)") : " (not run)"));
  row("temporary group:", std::to_string(h.TempGroup) + (h.HasFlag(hfDeleteTempGroup) ? " (deleted at the end)" : ""));
  // A negative InfIndex means no script; an index past the entry list is reported rather than
  // used.
  row("setup script:", h.InfIndex < 0 ? "none" : "entry " + std::to_string(h.InfIndex) +
                                                    (static_cast<size_t>(h.InfIndex) < h.Entries.size()
                                                         ? " " + Quote(h.Entries[static_cast<size_t>(h.InfIndex)].Name) : " (no such entry)"));
  row("uninstall:", h.HasFlag(hfUninstall) ? "registered" : "no");
  std::ostringstream mask;
  // Printed as eight hex digits of its 32-bit value.
  mask << "0x" << std::hex << std::setw(8) << std::setfill('0') << static_cast<uint32_t>(h.UninstallFolderMask);
  row("uninstall folder mask:", mask.str());
  row("uninstall data folder:", Quote(h.UninstallDataFolder));
  row("uninstall icon:", Quote(h.UninstallIcon));
  row("after uninstall:", Quote(h.AfterUninstallCommand) + " " + Quote(h.AfterUninstallParams));
  row("file time:", h.StampFileTime ? FormatDateTime(h.FileTime) + " (local time)" : "not stamped");
  row("backup:", h.CreateBackup ? "yes " + Quote(h.BackupFile) + " " + Quote(h.BackupKey) : "no");
  row("admin rights:", h.NeedAdminRights ? "required" : "no");
  row("ask all users:", h.AskAllUsers ? "yes" : "no");
  row("auto-setup group:", std::to_string(h.AutoSetupGroup) + (h.DeleteAutoSetups ? " (deleted after opening)" : ""));
  row("header tail:", h.TailComplete ? "complete" : "missing or cut short");
  // The companion library rows apply only to a setup executable, since a raw package stream
  // carries no resources.
  if (in->isPe) {
    row("client library:", in->clientDll ? std::to_string(in->clientDll->size) + " bytes in CLIENT_DLL" +
                                              (h.HasFlag(hfClientLibrary) ? "" : " (unused: flag not set)")
                                        : (h.HasFlag(hfClientLibrary) ? "MISSING (flag set)" : "none"));
    row("dialog library:", in->dialogs ? std::to_string(in->dialogs->size) + " bytes in DIALOGS" +
                                            (h.HasFlag(hfDialogLibrary) ? "" : " (unused: flag not set)")
                                      : (h.HasFlag(hfDialogLibrary) ? "MISSING (flag set)" : "none"));
  }
  out << "folders: " << h.Folders.size() << "\n";
  for (size_t i = 0; i < h.Folders.size(); ++i) out << "  " << i << "  " << h.Folders[i] << "\n";
  out << "products removed first: " << h.UninstProducts.size() << "\n";
  for (const std::string& p : h.UninstProducts) out << "  " << p << "\n";
  out << "components: " << h.Components.size() << "\n";
  for (const std::string& c : h.Components) out << "  " << c << "\n";
  out << "component list: " << h.ComponentList.size() << " lines\n";
  for (const std::string& c : h.ComponentList) out << "  | " << c << "\n";
  out << "messages: " << in->messages.size() << "\n";
  for (size_t i = 0; i < in->messages.size(); ++i) {
    std::string m = in->messages[i];
    // Long messages are cut to their first 200 bytes, followed by the full length, e.g. a 350-byte
    // message shows 200 bytes then "... (350 bytes)".
    if (m.size() > 200) m = m.substr(0, 200) + "... (" + std::to_string(in->messages[i].size()) + " bytes)";
    out << "  " << std::setw(2) << std::right << i << std::left << "  " << m << "\n";
  }
  (void)err;
  return kExitOk;
}

// --- list --------------------------------------------------------------------

int CmdList(const Args& a, std::ostream& out, std::ostream&) {
  if (a.positional.size() != 1) throw EUsage("list takes one FILE");
  auto in = OpenPackage(a.positional[0]);
  const TQVHeaderSL& h = in->header;
  const bool enciphered = h.HasFlag(hfPassword);
  out << "index\tfolder\tname\tunpacked\tstored\tcompressed\tenciphered\n";
  for (size_t i = 0; i < h.Entries.size(); ++i) {
    const TFileInfo& e = h.Entries[i];
    std::string folder;
    // Entries with folder index -1, or any entry when the header has no folders at all, go to the
    // target folder; an index outside the folder list is shown as "?" and the number instead of
    // failing.
    if (e.FolderIndex == -1 || h.Folders.empty())
      folder = "<target>";
    else if (e.FolderIndex >= 0 && static_cast<size_t>(e.FolderIndex) < h.Folders.size())
      folder = h.Folders[static_cast<size_t>(e.FolderIndex)];
    else
      folder = "?" + std::to_string(e.FolderIndex);
    out << i << "\t" << folder << "\t" << e.Name << "\t" << e.UnpackedSize << "\t" << e.StoredSize << "\t"
        << (e.Compressed ? "yes" : "no") << "\t" << (enciphered ? "yes" : "no") << "\n";
  }
  return kExitOk;
}

// --- verify / extract ----------------------------------------------------------

// The password to decode with; raises EInputError when it is missing or wrong.
std::string CheckedPassword(const TPackageInput& in, const Args& a) {
  const auto given = a.values.find("--password");
  // Without the password flag any --password given is ignored and the empty string is returned,
  // which later tells DecodeOne the entries are not enciphered.
  if (!in.header.HasFlag(hfPassword)) return std::string();
  if (given == a.values.end())
    throw EInputError(in.fileName + ": the package is protected by a password; give it with --password");
  // The given password is checked against the header's check block before any entry is decoded, so
  // a wrong one stops the whole command instead of failing every entry.
  if (!PasswordMatchesCheck(in.header, given->second))
    throw EInputError(in.fileName + ": wrong password");
  return given->second;
}

// A write-only stream that counts and drops (verify).
class TNullStream : public TStream {
 public:
  // Reading is never valid on this sink.
  int32_t Read(void*, int32_t) override { throw EReadError(); }
  // Reports every byte as written so the decoder keeps going; the data is thrown away.
  int32_t Write(const void*, int32_t count) override { return count; }
  int32_t Seek(int32_t, int) override { return 0; }
};

// Checks what decoding an entry produced against its record; an empty
// answer means all is well.
std::string EntryProblem(const TFileInfo& e, const TDecodeResult& r, bool enciphered) {
  // Compares in three steps and returns the first mismatch. The output size must equal
  // UnpackedSize. When enciphered, StoredSize must be DecipheredSize rounded up to a multiple of
  // 8, e.g. 13 deciphered bytes need 16 stored. When compressed, the zlib stream must use up the
  // whole plain data, so with 100 plain bytes and ZlibInput 96 the answer is "4 bytes follow the
  // end of the zlib stream".
  if (r.Written != static_cast<int64_t>(e.UnpackedSize))
    return "decodes to " + std::to_string(r.Written) + " bytes, the record says " + std::to_string(e.UnpackedSize);
  const int64_t plainLength = enciphered ? static_cast<int64_t>(e.DecipheredSize) : e.StoredSize;
  if (enciphered && (static_cast<int64_t>(e.StoredSize) != (plainLength + 7) / 8 * 8))
    return "stored size " + std::to_string(e.StoredSize) + " does not fit the deciphered size " +
           std::to_string(e.DecipheredSize);
  if (e.Compressed && r.ZlibInput != plainLength)
    return std::to_string(plainLength - r.ZlibInput) + " bytes follow the end of the zlib stream";
  return std::string();
}

// Decodes entry i from the package into target and turns decoding failures into EInputError
// messages naming the file, the entry index and its name. After a clean decode it still runs
// EntryProblem, so a size mismatch also raises EInputError.
void DecodeOne(TPackageInput& in, size_t i, const std::string& password, TStream& target) {
  const TFileInfo& e = in.header.Entries[i];
  auto data = in.EntryData(i);
  TDecodeResult result;
  try {
    DecodeEntry(*data, target, password, e, &result);
  } catch (const EZlibError& ex) {
    throw EInputError(in.fileName + ": entry " + std::to_string(i) + " " + Quote(e.Name) +
                      ": corrupt zlib data (" + ex.what() + ")");
  } catch (const EReadError& ex) {
    throw EInputError(in.fileName + ": entry " + std::to_string(i) + " " + Quote(e.Name) +
                      ": stored data cut short (" + ex.what() + ")");
  } catch (const EWriteError&) {
    throw;  // the target's trouble, already named by it
  } catch (const ESatchelError& ex) {
    throw EInputError(in.fileName + ": entry " + std::to_string(i) + " " + Quote(e.Name) + ": " + ex.what());
  }
  // An empty password means the package has no password flag, so the entry is checked as not
  // enciphered.
  const std::string problem = EntryProblem(e, result, !password.empty());
  if (!problem.empty())
    throw EInputError(in.fileName + ": entry " + std::to_string(i) + " " + Quote(e.Name) + ": " + problem);
}

// A companion library resource must be a whole zlib stream.
std::string CompanionProblem(TPackageInput& in, const std::optional<pe::ResourceLocation>& where, const char* name,
                             bool flagged) {
  // An unflagged resource is not checked, even when the executable holds one.
  if (!flagged) return std::string();
  if (!where) return std::string("the header asks for the resource ") + name + " but the executable has none";
  try {
    // Inflates the whole resource into a discarding sink, then requires the zlib input count to
    // equal the resource size, so trailing bytes after the stream are reported too. Any exception
    // becomes a problem text rather than escaping, so verify can go on listing other problems.
    auto src = in.ResourceData(*where);
    TDecompressionStream inflater(*src);
    TNullStream sink;
    CopyUntilEnd(inflater, sink);
    if (inflater.TotalIn() != where->size) return std::string("the resource ") + name + " has bytes after its zlib stream";
  } catch (const std::exception& e) {
    return std::string("the resource ") + name + " is not a valid zlib stream (" + e.what() + ")";
  }
  return std::string();
}

int CmdVerify(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.positional.size() != 1) throw EUsage("verify takes one FILE");
  auto in = OpenPackage(a.positional[0]);
  const TQVHeaderSL& h = in->header;
  std::vector<std::string> problems;
  // Runs before any other check, so a missing or wrong password ends verify with an error and no
  // problem list.
  const std::string password = CheckedPassword(*in, a);
  // When dataEnd is past the stream size the data is truncated; when it is short, extra bytes
  // follow the entries.
  if (in->dataEnd != in->size)
    problems.push_back(in->fileName + ": entry data should end at byte " + std::to_string(in->dataEnd) +
                       " but the package stream has " + std::to_string(in->size) + " bytes" +
                       (in->dataEnd > in->size ? " (truncated)" : " (trailing bytes)"));
  for (size_t i = 0; i < h.Entries.size(); ++i) {
    const int32_t fi = h.Entries[i].FolderIndex;
    // The same folder rule as list and extract: with no folders, or index -1, any entry is fine.
    if (!h.Folders.empty() && fi != -1 && (fi < 0 || static_cast<size_t>(fi) >= h.Folders.size()))
      problems.push_back(in->fileName + ": entry " + std::to_string(i) + " " + Quote(h.Entries[i].Name) +
                         ": folder index " + std::to_string(fi) + " has no folder");
  }
  if (h.InfIndex >= 0 && static_cast<size_t>(h.InfIndex) >= h.Entries.size())
    problems.push_back(in->fileName + ": the setup script index " + std::to_string(h.InfIndex) + " names no entry");
  if (in->isPe) {
    for (const std::string& p : {CompanionProblem(*in, in->clientDll, kClientDllResourceName, h.HasFlag(hfClientLibrary)),
                                 CompanionProblem(*in, in->dialogs, kDialogsResourceName, h.HasFlag(hfDialogLibrary))})
      if (!p.empty()) problems.push_back(in->fileName + ": " + p);
  }
  TProgressLine progress("verifying");
  // Progress is measured in stored bytes, adding each entry's StoredSize to the running total
  // after it is decoded, whether or not decoding succeeded.
  int64_t done = 0, total = in->dataEnd - in->dataStart;
  for (size_t i = 0; i < h.Entries.size(); ++i) {
    // A fresh sink per entry; a failure is recorded and the loop moves on to the next entry.
    try {
      TNullStream sink;
      DecodeOne(*in, i, password, sink);
    } catch (const ESatchelError& e) {
      problems.push_back(e.what());
    }
    done += h.Entries[i].StoredSize;
    progress.Update(done, total, h.Entries[i].Name);
  }
  progress.Finish();
  // Problems are printed only after the progress line is finished, so they do not mix with it.
  for (const std::string& p : problems) err << "satchel: " << p << "\n";
  if (!problems.empty()) {
    err << "satchel: " << in->fileName << ": verification FAILED (" << problems.size() << " problem(s))\n";
    return kExitBadInput;
  }
  out << in->fileName << ": OK (" << h.Entries.size() << " entries, " << in->size << " bytes)\n";
  return kExitOk;
}

// A target file written under a temporary name and renamed when complete.
class TPartialFile : public TStream {
 public:
  // Creates the temporary file in the target's own folder with a leading dot and a random suffix
  // filled in by mkstemp, which needs a writable buffer, hence &temp_[0]. Staying in the same
  // folder keeps the later rename inside one file system.
  TPartialFile(const fs::path& target) : target_(target) {
    temp_ = (target.parent_path() / ("." + target.filename().string() + ".satchel-XXXXXX")).string();
    fd_ = mkstemp(&temp_[0]);
    if (fd_ < 0) throw ESatchelError(target.string() + ": cannot create: " + std::strerror(errno));
  }
  // If Commit never ran, e.g. because decoding threw, the partial temporary file is removed and
  // the target is left untouched.
  ~TPartialFile() override {
    if (fd_ >= 0) close(fd_);
    if (!committed_) unlink(temp_.c_str());
  }
  int32_t Read(void*, int32_t) override { throw EReadError(); }
  // write may store fewer bytes than asked or be interrupted by a signal, so the loop retries
  // until count bytes are stored and fails only on a real error.
  int32_t Write(const void* buffer, int32_t count) override {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
      const ssize_t n = write(fd_, p + done, static_cast<size_t>(count - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw EWriteError(target_.string() + ": cannot write: " + std::strerror(errno));
      }
      done += static_cast<int32_t>(n);
    }
    return done;
  }
  // The decoder must write strictly forward; any seek fails.
  int32_t Seek(int32_t, int) override { throw EStreamError("Invalid stream operation"); }
  void Commit() {
    // mkstemp creates the file readable by the owner only; extracted files get 0644 before they
    // take their final name.
    fchmod(fd_, 0644);
    const int rc = close(fd_);
    // Cleared before the rename so the destructor never closes the descriptor a second time; if
    // the rename fails, committed_ stays false and the temporary file is removed.
    fd_ = -1;
    // rename replaces whatever is there, a symbolic link included, without following it.
    if (rc != 0 || std::rename(temp_.c_str(), target_.c_str()) != 0)
      throw ESatchelError(target_.string() + ": cannot write: " + std::strerror(errno));
    committed_ = true;
  }

 private:
  fs::path target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Creates the folders below root, refusing to pass through anything that is
// not a real folder (a symbolic link could lead outside root).
fs::path MakeFolders(const fs::path& root, const std::vector<std::string>& parts, const std::string& what) {
  // parts must not be empty; SafeRelativePath guarantees this. Every component but the last is a
  // folder, and the last is appended unchecked as the file name.
  fs::path at = root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= parts[i];
    std::error_code ec;
    // symlink_status looks at the link itself rather than its target, so a link in the path counts
    // as "in the way".
    const fs::file_status st = fs::symlink_status(at, ec);
    if (st.type() == fs::file_type::not_found) {
      // create_directory returns false without an error when the folder already exists, so only a
      // real error code fails here.
      if (!fs::create_directory(at, ec) && ec)
        throw ESatchelError(at.string() + ": cannot create folder: " + ec.message());
    } else if (st.type() != fs::file_type::directory) {
      throw ESatchelError(what + ": " + at.string() + " is in the way (not a folder)");
    }
  }
  return at / parts.back();
}

int CmdExtract(const Args& a, std::ostream& out, std::ostream& err) {
  if (a.positional.size() != 1) throw EUsage("extract takes one FILE");
  // The output folder is required even though it is given as an option.
  const auto dir = a.values.find("-d");
  if (dir == a.values.end()) throw EUsage("extract needs -d DIR");
  auto in = OpenPackage(a.positional[0]);
  const TQVHeaderSL& h = in->header;
  const std::string password = CheckedPassword(*in, a);
  std::error_code ec;
  // The error code from creating folders is ignored; whether the result is a usable folder is what
  // decides.
  fs::create_directories(dir->second, ec);
  if (!fs::is_directory(dir->second, ec)) {
    err << "satchel: " << dir->second << ": cannot create the output folder\n";
    return kExitBadInput;
  }
  const fs::path root(dir->second);
  int failures = 0;
  size_t written = 0;
  TProgressLine progress("extracting");
  int64_t done = 0, total = in->dataEnd - in->dataStart;
  for (size_t i = 0; i < h.Entries.size(); ++i) {
    const TFileInfo& e = h.Entries[i];
    const std::string what = in->fileName + ": entry " + std::to_string(i) + " " + Quote(e.Name);
    try {
      std::string folder;
      // A bad folder index fails only this entry, as does an unsafe path below; the loop goes on
      // with the next entry.
      if (!h.Folders.empty() && e.FolderIndex != -1) {
        if (e.FolderIndex < 0 || static_cast<size_t>(e.FolderIndex) >= h.Folders.size())
          throw EInputError(what + ": folder index " + std::to_string(e.FolderIndex) + " has no folder");
        folder = h.Folders[static_cast<size_t>(e.FolderIndex)];
      }
      std::vector<std::string> parts;
      try {
        parts = SafeRelativePath(folder, e.Name);
      } catch (const EUnsafePath& ex) {
        throw EInputError(what + ": refused, it would be written outside " + dir->second + ": " + ex.what());
      }
      const fs::path target = MakeFolders(root, parts, what);
      // The temporary file exists before decoding starts; if DecodeOne throws, leaving this scope
      // removes it, so a failed entry never shows up under its final name.
      TPartialFile file(target);
      DecodeOne(*in, i, password, file);
      file.Commit();
      ++written;
    } catch (const ESatchelError& ex) {
      // Clears the progress line before the message so the two do not share a line.
      progress.Clear();
      err << "satchel: " << ex.what() << "\n";
      ++failures;
    }
    // The progress count advances for failed entries too, so the total still reaches the end.
    done += e.StoredSize;
    progress.Update(done, total, e.Name);
  }
  progress.Finish();
  if (failures) {
    err << "satchel: " << in->fileName << ": " << failures << " of " << h.Entries.size()
        << " entries were not extracted\n";
    return kExitBadInput;
  }
  out << in->fileName << ": " << written << " files extracted to " << dir->second << "\n";
  return kExitOk;
}

// --- build -----------------------------------------------------------------------

int CmdBuild(const Args& a, std::ostream& out, std::ostream& err, const std::string& selfExe) {
  if (a.positional.size() != 1) throw EUsage("build takes one PROJECT file");
  const auto output = a.values.find("-o");
  if (output == a.values.end()) throw EUsage("build needs -o OUT");
  TBuildOptions options;
  options.project = a.positional[0];
  options.output = output->second;
  options.packageOnly = a.switches.count("--package-only") > 0;
  const auto stub = a.values.find("--stub");
  // With --package-only no stub is needed, and any --stub given is ignored. Otherwise --stub wins
  // over the search in DefaultStubPath, which may return an empty path that BuildSetup then
  // rejects.
  if (!options.packageOnly) options.stub = stub != a.values.end() ? stub->second : DefaultStubPath(selfExe);
  TProgressLine progress("building");
  // The byte count the builder passes is not shown; progress follows the number of files done.
  const TBuildReport report = BuildSetup(options, [&](size_t done, size_t total, int64_t, const std::string& name) {
    progress.Update(static_cast<int64_t>(done), static_cast<int64_t>(total), name);
  });
  progress.Finish();
  for (const std::string& w : report.warnings) err << "satchel: warning: " << w << "\n";
  out << options.output << ": " << report.entries << " entries, " << HumanSize(report.unpacked) << " packed into a "
      << HumanSize(report.packageSize) << " package" << (options.packageOnly ? "" : " (stub " + report.stubUsed + ")")
      << "\n";
  return kExitOk;
}

}  // namespace

int RunSatchel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, const std::string& selfExe) {
  // With no words at all, the usage text goes to err as a usage error instead of out.
  if (args.empty()) {
    err << kUsage;
    return kExitUsage;
  }
  const std::string& cmd = args[0];
  try {
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
      out << kUsage;
      return kExitOk;
    }
    if (cmd == "--version") {
      out << "satchel " << SATCHEL_VERSION << "\n";
      return kExitOk;
    }
    // Each command accepts only the options listed in its ParseArgs call; anything else raises
    // EUsage before the command runs.
    if (cmd == "build") return CmdBuild(ParseArgs(args, 1, {"-o", "--stub"}, {"--package-only"}), out, err, selfExe);
    if (cmd == "info") return CmdInfo(ParseArgs(args, 1, {}, {}), out, err);
    if (cmd == "list") return CmdList(ParseArgs(args, 1, {}, {}), out, err);
    if (cmd == "verify") return CmdVerify(ParseArgs(args, 1, {"--password"}, {}), out, err);
    if (cmd == "extract") return CmdExtract(ParseArgs(args, 1, {"-d", "--password"}, {}), out, err);
    // stg options are parsed from the third word on, since the second word is the subcommand.
    if (cmd == "stg") {
      if (args.size() < 2) throw EUsage("stg needs create, list or extract");
      const std::string& sub = args[1];
      if (sub == "create") {
        const Args p = ParseArgs(args, 2, {"--password"}, {"--scramble", "--encrypt", "--store"});
        return StgCreate(p.positional, p.values, p.switches, out, err);
      }
      if (sub == "list") {
        const Args p = ParseArgs(args, 2, {"--password"}, {});
        return StgList(p.positional, p.values, out, err);
      }
      if (sub == "extract") {
        const Args p = ParseArgs(args, 2, {"--password", "-d"}, {});
        return StgExtract(p.positional, p.values, out, err);
      }
      throw EUsage("unknown stg command " + sub);
    }
    throw EUsage("unknown command " + cmd);
  } catch (const EUsage& e) {
    err << "satchel: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  } catch (const std::invalid_argument& e) {
    err << "satchel: " << e.what() << "\n\n" << kUsage;
    return kExitUsage;
  } catch (const EProjectError& e) {
    err << "satchel: " << e.what() << "\n";
    return kExitBadInput;
  } catch (const std::exception& e) {
    err << "satchel: " << e.what() << "\n";
    return kExitBadInput;
  }
}

}  // namespace satchel::tool
