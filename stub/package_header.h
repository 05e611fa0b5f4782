// The package stream: base header, entry records, header extension, message
// table and the entries' stored bytes, in that order, all little-endian.
// TQVHeader reads and writes the base header and the entry records;
// TQVHeaderSL adds the extension. Reading a malformed header answers false
// (LoadFromStream) rather than raising.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/stream.h"

namespace satchel {

// Header flags (TQVHeader::Flags). Bits 0x1000..0x8000 carry no meaning and
// are kept as read.
enum : uint16_t {
  hfPassword = 0x0001,          // entries enciphered; ask for the password
  hfRunCommand = 0x0002,        // start Command after the setup
  hfDefaultFolder = 0x0004,     // the target folder is DefaultFolder
  hfNumberedSubfolder = 0x0008, // append the numbered subfolder (message 21)
  hfAskFolder = 0x0010,         // let the user choose the target folder
  hfDeleteTempGroup = 0x0020,   // delete the entries of TempGroup at the end
  hfWaitCommand = 0x0040,       // run Command and wait for it
  hfDialogLibrary = 0x0080,     // resource "DIALOGS" holds a dialog library
  hfClientLibrary = 0x0100,     // resource "CLIENT_DLL" holds a client library
  hfUninstall = 0x0200,         // register the product for uninstall
  hfNoFinalMessage = 0x0400,    // no "Setup completed." / "Setup aborted."
  hfBatch = 0x0800,             // batch mode
};

// Names of the flags above, lowest bit first, for listings.
struct THeaderFlagName {
  uint16_t Flag;
  const char* Name;
};
extern const THeaderFlagName kHeaderFlagNames[12];

constexpr int kPasswordCheckCapacity = 128;
constexpr int32_t kMaxMessageTableBytes = 0xFFFF;

// Resource names of the package module (RCDATA).
constexpr const char* kPackageResourceName = "QV_STORAGE";
constexpr const char* kDialogsResourceName = "DIALOGS";
constexpr const char* kClientDllResourceName = "CLIENT_DLL";

// One entry record. Compressed: the (deciphered) stored bytes are a zlib
// stream. DecipheredSize is 0 in a package without password. FolderIndex -1
// means the target folder.
class TFileInfo {
 public:
  std::string Name;
  bool Compressed = false;
  uint32_t UnpackedSize = 0;
  uint32_t DecipheredSize = 0;
  int32_t StoredSize = 0;
  int32_t FolderIndex = -1;

  // Raise EReadError when the stream ends inside the record.
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
};

class TQVHeader {
 public:
  TQVHeader() = default;
  virtual ~TQVHeader() = default;
  TQVHeader(const TQVHeader&) = default;
  TQVHeader& operator=(const TQVHeader&) = default;

  uint16_t Flags = 0;
  int16_t EntryCount = 0;         // as read; 0 or negative means none
  int16_t PasswordCheckSize = 0;  // 0..128
  uint8_t PasswordCheck[kPasswordCheckCapacity] = {};
  std::vector<TFileInfo> Entries;

  virtual void SaveExtension(TStream& stream);
  virtual void LoadExtension(TStream& stream);
  virtual void Clear();

  // Reads the base header, the entry records and the extension, and sets
  // Run().RunInBatchMode from hfBatch or silentArgument (some command-line
  // argument equals "/silent" ignoring case). Answers false when anything
  // fails, among it a PasswordCheckSize outside 0..128; the stream is then
  // left where reading stopped.
  bool LoadFromStream(TStream& stream, bool silentArgument = false);

  // Writes the base header (EntryCount taken from Entries), the entry
  // records and the extension. Raises ESatchelError when the header cannot
  // be stored (more than 32767 entries, a bad PasswordCheckSize).
  void SaveToStream(TStream& stream);

  // Entry by position; raises ESatchelError when out of range.
  const TFileInfo& GetEntry(int32_t index) const;
  bool HasFlag(uint16_t flag) const { return (Flags & flag) != 0; }
};

// Applied to each Folders string while the extension is read. The stub
// passes ExpandPathMacros; tools keep the text as stored (the default).
using FolderExpander = std::function<std::string(const std::string&)>;

class TQVHeaderSL : public TQVHeader {
 public:
  explicit TQVHeaderSL(FolderExpander expandFolder = nullptr)
      : expandFolder_(std::move(expandFolder)) {}

  int16_t TempGroup = -1;
  int16_t InfIndex = -1;
  std::string DefaultFolder;
  std::string Command;
  std::string CommandParams;
  int32_t FolderCount = 0;  // as read; SaveExtension uses Folders.size()
  std::vector<std::string> Folders;
  int32_t UninstProductCount = 0;
  std::vector<std::string> UninstProducts;
  int32_t UninstallFolderMask = 0;
  std::string UninstallDataFolder;
  std::string UninstallIcon;
  std::string AfterUninstallCommand;
  std::string AfterUninstallParams;
  std::vector<std::string> Components;
  std::vector<std::string> ComponentList;
  // The tail: when reading it fails, AutoSetupGroup becomes -1 and the
  // fields not yet read keep these initial values.
  bool StampFileTime = false;
  double FileTime = 0.0;  // days since 1899-12-30, local time
  bool CreateBackup = false;
  std::string BackupFile;  // stored only when CreateBackup
  std::string BackupKey;   // stored only when CreateBackup
  bool NeedAdminRights = false;
  bool AskAllUsers = false;
  int32_t AutoSetupGroup = -1;
  bool DeleteAutoSetups = false;
  // True when the tail was read completely by the last LoadExtension.
  bool TailComplete = false;

  void SaveExtension(TStream& stream) override;
  void LoadExtension(TStream& stream) override;
  void Clear() override;

  // Whether entries of folder index i are recorded for uninstall.
  bool RecordsFolderForUninstall(int32_t folderIndex) const;

 private:
  FolderExpander expandFolder_;
};

// The message table: one Str16 split into lines at CR LF, CR or LF (a final
// line break does not start another line). WriteMessageTable joins the lines
// with CR LF and raises ESatchelError above 65535 bytes or when a line holds
// a CR or LF itself.
std::vector<std::string> SplitMessageLines(const std::string& text);
std::vector<std::string> ReadMessageTable(TStream& stream);
void WriteMessageTable(TStream& stream, const std::vector<std::string>& lines);

// Indexes of the message table lines the setup reads.
enum MessageIndex : int {
  msgSetupTitle = 0,
  msgProductName = 1,
  msgWelcomeCaption = 2,
  msgWelcomeText = 3,
  msgExtracting = 4,
  msgBrowseTitle = 5,
  msgBrowsePrompt = 6,
  msgConfirmation = 7,
  msgExitQuestion = 8,
  msgPasswordCaption = 9,
  msgPasswordPrompt = 10,
  msgPasswordInvalid = 11,
  msgYes = 12,
  msgNo = 13,
  msgCancel = 14,
  msgOK = 15,
  msgError = 16,
  msgNoSpace = 17,
  msgCorrupted = 18,
  msgIOError = 19,
  msgLicense = 20,
  msgSubfolderPattern = 21,
  msgCount = 23,  // lines a package usually carries (0..22)
};

// The typical texts of every line, index 0..22; the title, product, welcome,
// licence and subfolder lines are empty.
std::vector<std::string> DefaultMessageTable();

// Where each entry's stored bytes begin, given where the message table ends.
// Raises ESatchelError for a negative StoredSize or an offset past 2^31-1.
std::vector<int64_t> EntryDataOffsets(const TQVHeader& header, int64_t dataStart);

}  // namespace satchel
