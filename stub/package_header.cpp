/*
 * Reads and writes the package header: a base record of flags, a password check block and the
 * entry records, followed by an extension with setup, uninstall, component and tail fields, plus
 * the line-based message table. TQVHeader::LoadFromStream and SaveToStream handle the base part
 * and then call the virtual LoadExtension and SaveExtension, which TQVHeaderSL overrides, so
 * extension bytes always follow the last entry record. Every number passes through the
 * little-endian helpers in the anonymous namespace, so the layout does not depend on the host byte
 * order. EntryDataOffsets turns the stored sizes into the position of each entry's bytes after the
 * message table.
 */
#include "stub/package_header.h"

#include <cstring>

#include "storage/errors.h"
#include "stub/run_state.h"
#include "stub/text_utils.h"

namespace satchel {

// One row per flag bit defined in the header, so the array length matches the twelve hf constants.
const THeaderFlagName kHeaderFlagNames[12] = {
    {hfPassword, "Password"},
    {hfRunCommand, "RunCommand"},
    {hfDefaultFolder, "DefaultFolder"},
    {hfNumberedSubfolder, "NumberedSubfolder"},
    {hfAskFolder, "AskFolder"},
    {hfDeleteTempGroup, "DeleteTempGroup"},
    {hfWaitCommand, "WaitCommand"},
    {hfDialogLibrary, "DialogLibrary"},
    {hfClientLibrary, "ClientLibrary"},
    {hfUninstall, "Uninstall"},
    {hfNoFinalMessage, "NoFinalMessage"},
    {hfBatch, "Batch"},
};

namespace {

// Little-endian fields over the stream; short reads raise EReadError.
uint8_t ReadU8(TStream& s) {
  uint8_t b;
  s.ReadBuffer(&b, 1);
  return b;
}
uint16_t ReadU16(TStream& s) {
  uint8_t b[2];
  s.ReadBuffer(b, 2);
  // Low byte first: the bytes 0x34, 0x12 give 0x1234.
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
uint32_t ReadU32(TStream& s) {
  uint8_t b[4];
  s.ReadBuffer(b, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
double ReadF64(TStream& s) {
  uint8_t b[8];
  s.ReadBuffer(b, 8);
  uint64_t bits = 0;
  // Shifting in from b[7] down to b[0] leaves b[0] as the lowest byte, matching WriteF64; memcpy
  // then reinterprets the 64 bits without a pointer cast.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void WriteU8(TStream& s, uint8_t v) { s.WriteBuffer(&v, 1); }
void WriteU16(TStream& s, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  s.WriteBuffer(b, 2);
}
void WriteU32(TStream& s, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  s.WriteBuffer(b, 4);
}
void WriteF64(TStream& s, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  uint8_t b[8];
  // Byte i takes bits 8i to 8i+7, so the lowest byte is written first.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  s.WriteBuffer(b, 8);
}

// A count of strings; each string takes at least its two count bytes, so a
// count can never exceed what the stream still holds and the loop ends.
std::vector<std::string> ReadStrings(TStream& s, int64_t count,
                                     const FolderExpander& expand = nullptr) {
  std::vector<std::string> list;
  for (int64_t i = 0; i < count; ++i) {
    std::string text = ReadStr16(s);
    // When an expander is given it rewrites each string as it is read; without one the text is
    // kept as stored.
    list.push_back(expand ? expand(text) : std::move(text));
  }
  return list;
}

void WriteStrings(TStream& s, const std::vector<std::string>& list) {
  for (const std::string& text : list) WriteStr16(s, text);
}

// Refuses a size above the field's limit before anything is written, so the int32 cast below
// cannot wrap; the message names the kind of item and both numbers.
int32_t CheckedCount(size_t size, size_t limit, const char* what) {
  if (size > limit)
    throw ESatchelError(std::string("Too many ") + what + " (" + std::to_string(size) +
                        ", at most " + std::to_string(limit) + ")");
  return static_cast<int32_t>(size);
}

}  // namespace

// --- TFileInfo ---------------------------------------------------------------

void TFileInfo::LoadFromStream(TStream& stream) {
  Name = ReadStr16(stream);
  Compressed = ReadU8(stream) != 0;
  UnpackedSize = ReadU32(stream);
  DecipheredSize = ReadU32(stream);
  // The stored size and folder index are read unsigned and reinterpreted, so 0xFFFFFFFF becomes
  // FolderIndex -1.
  StoredSize = static_cast<int32_t>(ReadU32(stream));
  FolderIndex = static_cast<int32_t>(ReadU32(stream));
}

void TFileInfo::SaveToStream(TStream& stream) const {
  WriteStr16(stream, Name);
  WriteU8(stream, Compressed ? 1 : 0);
  WriteU32(stream, UnpackedSize);
  WriteU32(stream, DecipheredSize);
  WriteU32(stream, static_cast<uint32_t>(StoredSize));
  WriteU32(stream, static_cast<uint32_t>(FolderIndex));
}

// --- TQVHeader ---------------------------------------------------------------

void TQVHeader::SaveExtension(TStream&) {}
void TQVHeader::LoadExtension(TStream&) {}

void TQVHeader::Clear() { Entries.clear(); }

bool TQVHeader::LoadFromStream(TStream& stream, bool silentArgument) {
  // Clearing first means a load never leaves records from an earlier load mixed with new ones.
  Entries.clear();
  try {
    Flags = ReadU16(stream);
    PasswordCheckSize = static_cast<int16_t>(ReadU16(stream));
    // The check block has room for 128 bytes; anything else is not a header
    // this program can have written.
    if (PasswordCheckSize < 0 || PasswordCheckSize > kPasswordCheckCapacity) return false;
    // Zeroing first keeps the unused part of the 128-byte block zero, whatever size was read.
    std::memset(PasswordCheck, 0, sizeof PasswordCheck);
    stream.ReadBuffer(PasswordCheck, PasswordCheckSize);
    EntryCount = static_cast<int16_t>(ReadU16(stream));
    // A zero or negative EntryCount skips the loop, so no records are read.
    for (int32_t i = 0; i < EntryCount; ++i) {
      TFileInfo info;
      info.LoadFromStream(stream);
      Entries.push_back(std::move(info));
    }
    // This is set before the extension is read, so it stays set even when LoadExtension then
    // raises and the load answers false.
    Run().RunInBatchMode = HasFlag(hfBatch) || silentArgument;
    LoadExtension(stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TQVHeader::SaveToStream(TStream& stream) {
  // The limit is 0x7FFF because EntryCount is a signed 16-bit field; both checks run before any
  // byte is written, so a refused header leaves the stream untouched.
  const int32_t count = CheckedCount(Entries.size(), 0x7FFF, "entries");
  if (PasswordCheckSize < 0 || PasswordCheckSize > kPasswordCheckCapacity)
    throw ESatchelError("Password check block of " + std::to_string(PasswordCheckSize) +
                        " bytes does not fit (at most 128)");
  // EntryCount is rewritten from Entries, so a value left over from an earlier load is never
  // saved.
  EntryCount = static_cast<int16_t>(count);
  WriteU16(stream, Flags);
  WriteU16(stream, static_cast<uint16_t>(PasswordCheckSize));
  stream.WriteBuffer(PasswordCheck, PasswordCheckSize);
  WriteU16(stream, static_cast<uint16_t>(EntryCount));
  for (const TFileInfo& info : Entries) info.SaveToStream(stream);
  SaveExtension(stream);
}

// Checks against Entries rather than EntryCount, because the two can differ after a failed load.
const TFileInfo& TQVHeader::GetEntry(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= Entries.size())
    throw ESatchelError("List index out of bounds (" + std::to_string(index) + ")");
  return Entries[static_cast<size_t>(index)];
}

// --- TQVHeaderSL -------------------------------------------------------------

void TQVHeaderSL::LoadExtension(TStream& stream) {
  TempGroup = static_cast<int16_t>(ReadU16(stream));
  InfIndex = static_cast<int16_t>(ReadU16(stream));
  DefaultFolder = ReadStr16(stream);
  Command = ReadStr16(stream);
  CommandParams = ReadStr16(stream);
  FolderCount = static_cast<int32_t>(ReadU32(stream));
  // Only folder paths go through expandFolder_; UninstProducts and the component lists are kept as
  // stored.
  Folders = ReadStrings(stream, FolderCount, expandFolder_);
  UninstProductCount = static_cast<int32_t>(ReadU32(stream));
  UninstProducts = ReadStrings(stream, UninstProductCount);
  UninstallFolderMask = static_cast<int32_t>(ReadU32(stream));
  UninstallDataFolder = ReadStr16(stream);
  UninstallIcon = ReadStr16(stream);
  AfterUninstallCommand = ReadStr16(stream);
  AfterUninstallParams = ReadStr16(stream);
  // Components and ComponentList carry 16-bit counts, unlike the 32-bit folder and product counts.
  Components = ReadStrings(stream, ReadU16(stream));
  ComponentList = ReadStrings(stream, ReadU16(stream));

  // Older packages end before the tail: whatever is missing keeps its
  // initial value and no auto-setup group is run.
  TailComplete = false;
  // Resetting here, and not only at construction, matters when the same object is loaded twice: a
  // short tail must not keep values from the earlier package.
  StampFileTime = false;
  FileTime = 0.0;
  CreateBackup = false;
  BackupFile.clear();
  BackupKey.clear();
  NeedAdminRights = false;
  AskAllUsers = false;
  AutoSetupGroup = -1;
  DeleteAutoSetups = false;
  try {
    StampFileTime = ReadU8(stream) != 0;
    FileTime = ReadF64(stream);
    CreateBackup = ReadU8(stream) != 0;
    // BackupFile and BackupKey are present only when this byte is nonzero, matching SaveExtension.
    if (CreateBackup) {
      BackupFile = ReadStr16(stream);
      BackupKey = ReadStr16(stream);
    }
    NeedAdminRights = ReadU8(stream) != 0;
    AskAllUsers = ReadU8(stream) != 0;
    AutoSetupGroup = static_cast<int32_t>(ReadU32(stream));
    DeleteAutoSetups = ReadU8(stream) != 0;
    TailComplete = true;
  } catch (const std::exception&) {
    // A failure after AutoSetupGroup was already read, such as a missing DeleteAutoSetups byte,
    // still resets it to -1, so a partial tail never names an auto-setup group.
    AutoSetupGroup = -1;
  }
}

void TQVHeaderSL::SaveExtension(TStream& stream) {
  // All four counts are checked before the first extension byte is written; the component limits
  // are 0xFFFF because those counts are stored in 16 bits.
  FolderCount = CheckedCount(Folders.size(), 0x7FFFFFFF, "folders");
  UninstProductCount = CheckedCount(UninstProducts.size(), 0x7FFFFFFF, "products");
  CheckedCount(Components.size(), 0xFFFF, "components");
  CheckedCount(ComponentList.size(), 0xFFFF, "component list lines");

  WriteU16(stream, static_cast<uint16_t>(TempGroup));
  WriteU16(stream, static_cast<uint16_t>(InfIndex));
  WriteStr16(stream, DefaultFolder);
  WriteStr16(stream, Command);
  WriteStr16(stream, CommandParams);
  // FolderCount and UninstProductCount were just set from the vector sizes, so each count matches
  // the strings that follow it.
  WriteU32(stream, static_cast<uint32_t>(FolderCount));
  WriteStrings(stream, Folders);
  WriteU32(stream, static_cast<uint32_t>(UninstProductCount));
  WriteStrings(stream, UninstProducts);
  WriteU32(stream, static_cast<uint32_t>(UninstallFolderMask));
  WriteStr16(stream, UninstallDataFolder);
  WriteStr16(stream, UninstallIcon);
  WriteStr16(stream, AfterUninstallCommand);
  WriteStr16(stream, AfterUninstallParams);
  WriteU16(stream, static_cast<uint16_t>(Components.size()));
  WriteStrings(stream, Components);
  WriteU16(stream, static_cast<uint16_t>(ComponentList.size()));
  WriteStrings(stream, ComponentList);
  // The tail is always written in full, even when the header was loaded from an older package that
  // lacked it.
  WriteU8(stream, StampFileTime ? 1 : 0);
  WriteF64(stream, FileTime);
  WriteU8(stream, CreateBackup ? 1 : 0);
  if (CreateBackup) {
    WriteStr16(stream, BackupFile);
    WriteStr16(stream, BackupKey);
  }
  WriteU8(stream, NeedAdminRights ? 1 : 0);
  WriteU8(stream, AskAllUsers ? 1 : 0);
  WriteU32(stream, static_cast<uint32_t>(AutoSetupGroup));
  WriteU8(stream, DeleteAutoSetups ? 1 : 0);
}

// Empties the component lists and then the entry records through the base; the other extension
// fields keep their values.
void TQVHeaderSL::Clear() {
  Components.clear();
  ComponentList.clear();
  TQVHeader::Clear();
}

bool TQVHeaderSL::RecordsFolderForUninstall(int32_t folderIndex) const {
  // Bit (i mod 32); the remainder of a negative index is taken as unsigned.
  const uint32_t bit = static_cast<uint32_t>(folderIndex) % 32u;
  // Index 33 uses bit 1; index -1 becomes 0xFFFFFFFF and uses bit 31.
  return (static_cast<uint32_t>(UninstallFolderMask) >> bit) & 1u;
}

// --- Message table -------------------------------------------------------------

std::vector<std::string> SplitMessageLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A CR directly followed by LF counts as one break: "a\r\nb\n\nc" gives "a", "b", "" and "c".
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  // Text after the last break forms a final line; "a\n" gives just "a", and an empty text gives no
  // lines.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> ReadMessageTable(TStream& stream) {
  return SplitMessageLines(ReadStr16(stream));
}

void WriteMessageTable(TStream& stream, const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A break inside a line would split it in two on reading and shift every later index.
    if (lines[i].find_first_of("\r\n") != std::string::npos)
      throw ESatchelError("Message " + std::to_string(i) +
                          " holds a line break; write line breaks as \\n");
    // Lines {"a", ""} become "a\r\n", and the extra break below makes "a\r\n\r\n", which
    // SplitMessageLines turns back into "a" and "".
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  // A table whose last line is empty needs the final break to keep it.
  if (!lines.empty() && lines.back().empty()) text += "\r\n";
  // The limit applies to the joined text with its breaks included.
  if (text.size() > static_cast<size_t>(kMaxMessageTableBytes))
    throw ESatchelError("Message table of " + std::to_string(text.size()) +
                        " bytes is too large (at most 65535)");
  WriteStr16(stream, text);
}

std::vector<std::string> DefaultMessageTable() {
  // The order must follow MessageIndex, because the setup reads entries by those positions; the
  // last, unnamed entry keeps the table at msgCount (23) entries.
  return {
      "",                                                        // 0 setup title
      "",                                                        // 1 product name
      "",                                                        // 2 welcome caption
      "",                                                        // 3 welcome text
      "Extracting files. Please wait ...",                       // 4
      "Browse for folder",                                       // 5
      "Select the folder where do you want to extract files to", // 6
      "Confirmation",                                            // 7
      "Do you want to exit now?",                                // 8
      "Password is required to decrypt files",                   // 9
      "Please enter password:",                                  // 10
      "Password is invalid. Please try again...",                // 11
      "&Yes",                                                    // 12
      "&No",                                                     // 13
      "Cancel",                                                  // 14
      "OK",                                                      // 15
      "Error",                                                   // 16
      "There is not enough free space on drive %s: to extract files.",        // 17
      "Cannot extract files. Archive is corrupted.",                           // 18
      "I/O error occurs. Check the destination disk is not write protected.",  // 19
      "",                                                        // 20 licence
      "",                                                        // 21 subfolder pattern
      "",                                                        // 22
  };
}

std::vector<int64_t> EntryDataOffsets(const TQVHeader& header, int64_t dataStart) {
  std::vector<int64_t> offsets;
  offsets.reserve(header.Entries.size());
  // Entries lie back to back in record order: a dataStart of 1000 with stored sizes 10 and 20
  // gives offsets 1000 and 1010, and the data ends at 1030.
  int64_t at = dataStart;
  for (size_t i = 0; i < header.Entries.size(); ++i) {
    const int32_t stored = header.Entries[i].StoredSize;
    if (stored < 0)
      throw ESatchelError("Entry " + std::to_string(i) + " has a negative stored size (" +
                          std::to_string(stored) + ")");
    offsets.push_back(at);
    at += stored;
    // The check runs after adding, so the end of each entry, and not just its start, stays within
    // int32 range.
    if (at > 0x7FFFFFFF)
      throw ESatchelError("Entry " + std::to_string(i) + " ends beyond 2 GiB");
  }
  return offsets;
}

}  // namespace satchel
