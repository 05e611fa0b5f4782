// The setup sequence end to end over a fake platform: packages are made by
// the package writer, run through RunSetup, and judged by the files written,
// the record of hidden messages, the exit code, the dialogs asked, the
// client events raised and the debug log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "diag/debug_log.h"
#include "stub/extractor.h"
#include "stub/package_writer.h"
#include "stub/run_flow.h"
#include "stub/run_state.h"
#include "stub/text_utils.h"
#include "tests/stub/fake_setup_host.h"

namespace satchel {
namespace {

using testing::TFakeSetupHost;

// Every debug-log line from the run under test lands here through CaptureLog. It is cleared in
// SetUp, so each test sees only the lines of its own run. The sink takes a plain function, so the
// lines need a place outside the fixture.
std::vector<std::string> g_log;
void CaptureLog(const std::string& line) { g_log.push_back(line); }

// One file for MakePackage. folder -1 puts the file in the header's default folder, and 0 or 1
// picks the matching entry of header.Folders. compressed is passed to AddEntry as it stands.
struct Entry {
  std::string name;
  int32_t folder;
  std::string bytes;
  bool compressed = true;
};

// Builds a complete package image in memory. Each entry is handed to a writer that gathers them in
// spool, then WritePackage emits the header, the message table and the entries into out.
std::vector<uint8_t> MakePackage(TQVHeaderSL header, const std::vector<Entry>& entries,
                                 std::vector<std::string> messages = {},
                                 const std::string& password = "") {
  // An empty table means the default one with a known title and product name, so captions such as
  // "Demo Setup" in the journal can be checked. A non-empty table is used exactly as given.
  if (messages.empty()) {
    messages = DefaultMessageTable();
    messages[msgSetupTitle] = "Demo Setup";
    messages[msgProductName] = "Demo";
  }
  TMemoryStream spool;
  TPackageWriter writer(spool, password);
  for (const Entry& e : entries) {
    // Each entry's text becomes the input stream for AddEntry; an empty string gives a zero-length
    // file.
    TMemoryStream in(std::vector<uint8_t>(e.bytes.begin(), e.bytes.end()));
    writer.AddEntry(in, e.name, e.folder, e.compressed);
  }
  TMemoryStream out;
  writer.WritePackage(out, header, messages);
  return out.Data();
}

// Where entry i's stored bytes start in a package image.
int64_t EntryOffset(const std::vector<uint8_t>& image, int index) {
  // The header and the message table have to be read in this order, because the position after the
  // table is where entry data begins.
  TMemoryViewStream in(image.data(), static_cast<int32_t>(image.size()));
  TQVHeaderSL header;
  header.LoadFromStream(in);
  ReadMessageTable(in);
  // Tests flip bytes at the returned offset to corrupt one entry's stored data and leave the
  // others intact.
  return EntryDataOffsets(header, in.GetPosition())[index];
}

// Each test starts from a fresh shared RunState, an empty log and a fresh fake host. Tests that
// run setup twice reset Run() and the host themselves between runs.
class SetupSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    // Run() hands back shared state that RunSetup fills in (HiddenMessages, NeedReboot,
    // ExtractCancelled). Without this reset, one test's record would show up in the next.
    satchel::Run() = RunState{};
    g_log.clear();
    SetDebugLogSink(&CaptureLog);
  }
  // Detached so later suites don't write into g_log.
  void TearDown() override { SetDebugLogSink(nullptr); }

  // The package is served to RunSetup as the QV_STORAGE resource of the fake host. The default
  // {"/silent"} gives a batch run; pass {} for an interactive one.
  int32_t RunPackage(const std::vector<uint8_t>& package, std::vector<std::string> args = {"/silent"}) {
    host.Resources["QV_STORAGE"] = package;
    return RunSetup(host, &clientLoader, args);
  }

  // With this header, the fake host resolves the default folder to C:\Program Files\Demo and
  // folder 0 to C:\windows\system32\demo. Folder 1 is already absolute.
  static TQVHeaderSL BaseHeader(uint16_t flags) {
    TQVHeaderSL header;
    header.Flags = flags;
    header.DefaultFolder = "<ProgramFilesDir>\\Demo";
    header.Folders = {"<SystemDir>\\demo", "C:\\Data\\Shared"};
    return header;
  }

  bool LogHas(const std::string& line) const {
    return std::find(g_log.begin(), g_log.end(), line) != g_log.end();
  }
  // Position of a log line, or -1.
  long LogIndex(const std::string& line) const {
    // The first match only, so a step that is logged more than once is placed by its earliest
    // line.
    auto it = std::find(g_log.begin(), g_log.end(), line);
    return it == g_log.end() ? -1 : it - g_log.begin();
  }

  TFakeSetupHost host;
  // A fake client library: records the events it receives and answers as set.
  class FakeLibrary : public TClientLibrary {
   public:
    // Events that HasEntry reports as exported. An event missing here never reaches Invoke.
    std::set<int> Exports;
    // Not owned: it points at the test's own vector. Copies made by FakeLoader::Load share the
    // pointer, so events from the loaded copy are still seen.
    std::vector<std::string>* Events;
    // Invoke returns false for this event; -1 matches no event.
    int RefuseEvent = -1;
    // Written into the buffer on ceBeforeGetTargetFolder, which becomes the target folder without
    // any Browse dialog.
    std::string FolderToSet;
    std::map<std::string, std::string> Renames;  // GetExtractedFileName
    // Paths for which GetExtractedFileName answers false, so the file is not written.
    std::set<std::string> Skips;
    bool HasEntry(TClientEvent event) const override { return Exports.count(event) > 0; }
    // The event is recorded before anything else, so a refused event still shows up in Events. For
    // GetExtractedFileName the skip check comes before the rename, so a path in both sets is
    // skipped.
    bool Invoke(TClientEvent event, char* buffer) override {
      Events->push_back(kClientEventNames[event]);
      if (event == ceBeforeGetTargetFolder && !FolderToSet.empty()) std::strcpy(buffer, FolderToSet.c_str());
      if (event == ceGetExtractedFileName) {
        if (Skips.count(buffer)) return false;
        auto it = Renames.find(buffer);
        if (it != Renames.end()) std::strcpy(buffer, it->second.c_str());
      }
      return event != RefuseEvent;
    }
  };
  // Load ignores the path. With no Template it returns null; otherwise it returns a fresh copy of
  // Template. Changes made to the template between runs, such as RefuseEvent, therefore take
  // effect on the next load.
  class FakeLoader : public TClientLibraryLoader {
   public:
    FakeLibrary* Template = nullptr;
    std::unique_ptr<TClientLibrary> Load(const std::string&) override {
      if (!Template) return nullptr;
      auto library = std::make_unique<FakeLibrary>(*Template);
      return library;
    }
  } clientLoader;
};

TEST_F(SetupSequence, SilentInstallWritesEveryFileAndRecordsTheOutcome) {
  // lib.dll is big enough to span many compressed bytes. data.bin is stored uncompressed in folder
  // 1. empty.txt must still produce a file, which is checked with count rather than content.
  std::vector<uint8_t> package = MakePackage(
      BaseHeader(hfDefaultFolder),
      {{"readme.txt", -1, "read me\r\n"}, {"lib.dll", 0, std::string(100000, 'x')},
       {"data.bin", 1, "\x01\x02\x03", false}, {"empty.txt", -1, "", false}});
  // The record file already exists, so the run rewrites it. After the run its whole content equals
  // the hidden-message record, not "old" plus the record.
  host.Files["C:\\setup.log"] = "old";
  EXPECT_EQ(RunPackage(package), 0);
  EXPECT_EQ(host.Files["C:\\Program Files\\Demo\\readme.txt"], "read me\r\n");
  EXPECT_EQ(host.Files["C:\\windows\\system32\\demo\\lib.dll"], std::string(100000, 'x'));
  EXPECT_EQ(host.Files["C:\\Data\\Shared\\data.bin"], "\x01\x02\x03");
  EXPECT_EQ(host.Files.count("C:\\Program Files\\Demo\\empty.txt"), 1u);
  const std::string& record = host.Files["C:\\setup.log"];
  EXPECT_NE(record.find("Created on "), std::string::npos);
  // Each record entry is a heading, a blank line and then the text.
  EXPECT_NE(record.find("Hidden Message (Setup Message Code 261): \r\n\r\nSetup completed."), std::string::npos);
  EXPECT_EQ(record, satchel::Run().HiddenMessages);
  // In batch mode no message or progress dialog may be shown.
  EXPECT_TRUE(host.JournalOf("Message").empty());
  EXPECT_TRUE(host.JournalOf("Progress").empty());

  // Step lines in the order of the sequence.
  std::vector<std::string> steps = {"QVExtractor.Create OK", "QVExtractor.Init", "QVExtractor.Init Done.",
                                    "QVExtractorSL.Execute", "QVExtractorSL.NeedAdminRights: No ",
                                    "QVExtractorSL.GetPassword: SUCCEEDED", "QVExtractorSL.AcceptLicense: SUCCEEDED",
                                    "QVExtractorSL.GetTargetFolder: SUCCEEDED",
                                    "TargetFolder: C:\\Program Files\\Demo", "QVExtractor.ExtractFiles",
                                    "QVExtractorSL.ExtractFiles: SUCCEEDED", "QVExtractorSL.DeleteTempFiles: SUCCEEDED",
                                    "Before ExecuteCommand: SUCCEEDED", "QVExtractorSL.ExecuteCommand: SUCCEEDED",
                                    "QVExtractorSL.Execute DONE NeedReboot: No ", "QVExtractor.Destroy OK",
                                    "setup.exe -- TerminateProcess\r\n"};
  // Each step must be found after the one before it. A missing step gives -1, which fails the
  // check; for example, if "QVExtractor.Init" sits at index 3, "QVExtractor.Init Done." must come
  // after 3.
  long previous = -1;
  for (const std::string& step : steps) {
    long at = LogIndex(step);
    EXPECT_GT(at, previous) << step;
    previous = at;
  }
}

// Together with the test above: an existing record file is rewritten, but a missing one is not
// created. HiddenMessages is filled either way.
TEST_F(SetupSequence, RecordFileIsNeverCreated) {
  EXPECT_EQ(RunPackage(MakePackage(BaseHeader(hfDefaultFolder), {{"a.txt", -1, "a"}})), 0);
  EXPECT_EQ(host.Files.count("C:\\setup.log"), 0u);
  EXPECT_NE(satchel::Run().HiddenMessages.find("Setup completed."), std::string::npos);
}

TEST_F(SetupSequence, CorruptEntryInBatchModeEndsWithExitCode8) {
  std::vector<uint8_t> package = MakePackage(
      BaseHeader(hfDefaultFolder), {{"a.txt", -1, "first"}, {"b.txt", -1, std::string(5000, 'b')}, {"c.txt", -1, "c"}});
  int64_t at = EntryOffset(package, 1);
  // XORs ten bytes, starting two bytes into entry 1's stored data.
  for (int i = 2; i < 12; ++i) package[at + i] ^= 0x5A;
  // A batch run that fails during extraction exits with 8.
  EXPECT_EQ(RunPackage(package), 8);
  const std::string& record = satchel::Run().HiddenMessages;
  // The last line of 80 asterisks opens the last record block. Adding 82 skips the asterisks and
  // the two characters after them, and 38 is exactly the length of the expected heading.
  size_t block = record.rfind(std::string(80, '*'));
  ASSERT_NE(block, std::string::npos);
  EXPECT_EQ(record.substr(block + 82, 38), "Error (Setup Extract Files Code 261): ");
  EXPECT_NE(record.find("Cannot write to file:\r\n\"C:\\Program Files\\Demo\\b.txt\""), std::string::npos);
  EXPECT_EQ(record.find("Setup completed."), std::string::npos);
  // a.txt was finished before the damaged entry and stays. c.txt comes after it and is never
  // written, because the run stops at the first bad entry.
  EXPECT_EQ(host.Files["C:\\Program Files\\Demo\\a.txt"], "first");
  EXPECT_EQ(host.Files.count("C:\\Program Files\\Demo\\c.txt"), 0u);
  EXPECT_EQ(host.JournalOf("Notify 5").size(), 1u);  // also when the run aborts
  // The second attempt through a temporary file left nothing behind.
  for (const auto& [path, content] : host.Files) EXPECT_NE(path.rfind("C:\\Temp\\", 0), 0u) << path;
}

TEST_F(SetupSequence, PackageEndingInsideAStoredEntryIsAnError) {
  // Cutting the last 40 bytes leaves b.bin, stored uncompressed as 100 bytes, short. a.txt before
  // it is still written.
  std::vector<uint8_t> package =
      MakePackage(BaseHeader(hfDefaultFolder), {{"a.txt", -1, "a"}, {"b.bin", -1, std::string(100, 'b'), false}});
  package.resize(package.size() - 40);
  EXPECT_EQ(RunPackage(package), 8);
  EXPECT_NE(satchel::Run().HiddenMessages.find("Error (Setup Extract Files Code 261)"), std::string::npos);
  EXPECT_EQ(host.Files["C:\\Program Files\\Demo\\a.txt"], "a");
}

TEST_F(SetupSequence, UnusablePackagesAreReported) {
  struct Case {
    const char* name;
    std::vector<uint8_t> package;
    std::vector<std::string> args;
    int32_t exitCode;
    bool recorded;
    bool boxShown;
  };
  // A header with default fields, followed by a single empty Str16 where the message table would
  // be.
  std::vector<uint8_t> noMessages;
  {
    TMemoryStream out;
    TQVHeaderSL header;
    header.SaveToStream(out);
    WriteStr16(out, "");
    noMessages = out.Data();
  }
  // Hand-made, too-short images; the case names say what each one exercises.
  std::vector<uint8_t> batchHeaderOnly = {0x00, 0x08, 0x00, 0x00, 0x00, 0x00};
  std::vector<uint8_t> badCheckSize = {0x00, 0x08, 0xFF, 0x00};
  for (const Case& c : std::vector<Case>{
           {"empty message table, batch", noMessages, {"/silent"}, 8, true, false},
           {"empty message table, interactive", noMessages, {}, 0, false, true},
           {"truncated header with batch flag", batchHeaderOnly, {}, 8, true, false},
           {"password check too long", badCheckSize, {"/SILENT"}, 8, true, false},
       }) {
    SCOPED_TRACE(c.name);
    // The run state and journal are reset for each case, but host files stay.
    satchel::Run() = RunState{};
    host.Journal.clear();
    EXPECT_EQ(RunPackage(c.package, c.args), c.exitCode);
    // Batch runs put the initialization error into the record and exit with 8. The interactive run
    // shows one error box instead and exits with 0.
    EXPECT_EQ(satchel::Run().HiddenMessages.find("Error (Initialization Code 258): \r\n\r\nError") != std::string::npos,
              c.recorded);
    EXPECT_EQ(host.JournalOf("MessageBox Error").size(), c.boxShown ? 1u : 0u);
  }
}

TEST_F(SetupSequence, MissingPackageFileEndsQuietly) {
  host.Resources["QV_STORAGE"] = MakePackage(BaseHeader(hfDefaultFolder), {{"a.txt", -1, "a"}});
  // The first argument names a package file the host lacks. Although QV_STORAGE is present,
  // nothing is extracted, shown or recorded, and the exit code is 0.
  EXPECT_EQ(RunSetup(host, &clientLoader, {"C:\\nowhere\\package.exe", "/silent"}), 0);
  EXPECT_EQ(host.Files.count("C:\\Program Files\\Demo\\a.txt"), 0u);
  EXPECT_TRUE(host.JournalOf("MessageBox").empty());
  EXPECT_TRUE(satchel::Run().HiddenMessages.empty());
}

TEST_F(SetupSequence, CommandLineArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string package;
    bool hasWindow;
    std::uintptr_t window;
    bool silent;
  };
  // The cases show the following. "/silent" is matched in any case. A package argument is the
  // first non-switch argument. A malformed /wnd value gives no window even when a valid one
  // follows. -5 becomes its 32-bit two's-complement value. 99999999999 does not fit 32 bits and is
  // rejected.
  for (const Case& c : std::vector<Case>{
           {{}, "", false, 0, false},
           {{"/wnd:777", "/silent"}, "", true, 777, true},
           {{"/WND:777", "/Silent", "pkg.exe", "other.exe"}, "pkg.exe", false, 0, true},
           {{"/wnd:12x", "/wnd:777"}, "", false, 0, false},
           {{"/wnd:-5"}, "", true, static_cast<std::uintptr_t>(0xFFFFFFFBu), false},
           {{"/wnd:99999999999"}, "", false, 0, false},
       }) {
    // Reset for each case, because ParseHostWindowArgument only writes it on success.
    std::uintptr_t window = 0;
    EXPECT_EQ(FindPackageFileArgument(c.args), c.package);
    EXPECT_EQ(ParseHostWindowArgument(c.args, window), c.hasWindow);
    if (c.hasWindow) {
      EXPECT_EQ(window, c.window);
    }
    EXPECT_EQ(HasSilentArgument(c.args), c.silent);
  }
  EXPECT_EQ(BatchRecordFileName("C:\\Setup\\my.setup.exe"), "C:\\my.setup.log");
}

TEST_F(SetupSequence, ErrorBoxChoices) {
  // Folder of b.txt cannot be made: Retry (folder still missing), Retry
  // (now it can be made) and the rest goes on.
  TQVHeaderSL header = BaseHeader(hfDefaultFolder);
  std::vector<uint8_t> package =
      MakePackage(header, {{"a.txt", 1, "a"}, {"b.txt", 0, "bee"}, {"c.txt", 1, "c"}});
  // Any folder under C:\windows fails to be made, so b.txt in folder 0 cannot be written.
  host.UnmakeableFolders = {"C:\\windows"};
  // The first box is answered Retry, which fails again and shows a second box. Ignore then skips
  // b.txt. Two Abort/Retry/Ignore boxes appear and the run still completes with 0.
  host.MessageBoxAnswers = {idRetry, idIgnore};
  EXPECT_EQ(RunPackage(package, {}), 0);
  EXPECT_EQ(host.JournalOf("MessageBox Error 2").size(), 2u);  // Abort/Retry/Ignore
  EXPECT_EQ(host.Files["C:\\Data\\Shared\\a.txt"], "a");
  EXPECT_EQ(host.Files.count("C:\\windows\\system32\\demo\\b.txt"), 0u);
  EXPECT_EQ(host.Files["C:\\Data\\Shared\\c.txt"], "c");  // read from the right place after Ignore
  EXPECT_EQ(host.JournalOf("Message Information|Setup completed.").size(), 1u);

  // A corrupt entry once its bytes were read: only OK/Cancel, and it stops.
  satchel::Run() = RunState{};
  // A fresh fake host, so folders, files and the journal from the first run don't carry over.
  host = TFakeSetupHost();
  std::vector<uint8_t> corrupt = MakePackage(header, {{"a.txt", -1, std::string(3000, 'a')}, {"b.txt", -1, "b"}});
  // Flips one byte five bytes into a.txt's compressed data.
  corrupt[EntryOffset(corrupt, 0) + 5] ^= 0xFF;
  // OK ends extraction: b.txt is not written, ExtractCancelled is set and "Setup aborted." is
  // shown. An interactive run still exits with 0.
  host.MessageBoxAnswers = {idOK};
  EXPECT_EQ(RunPackage(corrupt, {}), 0);
  EXPECT_EQ(host.JournalOf("MessageBox Error 1").size(), 1u);  // OK/Cancel
  EXPECT_EQ(host.Files.count("C:\\Program Files\\Demo\\b.txt"), 0u);
  EXPECT_TRUE(satchel::Run().ExtractCancelled);
  EXPECT_EQ(host.JournalOf("Message Information|Setup aborted.").size(), 1u);
}

TEST_F(SetupSequence, InteractiveRunShowsTheDialogsInOrder) {
  std::vector<std::string> messages = DefaultMessageTable();
  messages[msgSetupTitle] = "Demo Setup";
  messages[msgProductName] = "Demo";
  messages[msgWelcomeCaption] = "Welcome to <SetupName>";
  // The literal backslash-n in a message becomes CRLF in the dialog, and <SetupName> and
  // <ProductName> are replaced. "Welcome to <SetupName>" shows as "Welcome to Demo Setup".
  messages[msgWelcomeText] = "This installs <ProductName>.\\nContinue?";
  messages[msgLicense] = "Terms\\nMore terms";
  // The entry is written with password "pw", and hfPassword makes the run ask for it.
  std::vector<uint8_t> package =
      MakePackage(BaseHeader(hfDefaultFolder | hfPassword), {{"a.txt", -1, "secret"}}, messages, "pw");
  host.ConfirmAnswers = {true};
  // The wrong password is answered with a Beep, and the right one lets the run go on; the journal
  // holds a single Password line.
  host.PasswordsTyped = {"wrong", "pw"};
  EXPECT_EQ(RunPackage(package, {}), 0);
  EXPECT_EQ(host.Files["C:\\Program Files\\Demo\\a.txt"], "secret");
  // Only dialog-like lines and Beep are kept, so other journal lines don't affect the order check.
  std::vector<std::string> dialogs;
  for (const std::string& line : host.Journal)
    if (line.rfind("Confirm", 0) == 0 || line.rfind("Password", 0) == 0 || line.rfind("License", 0) == 0 ||
        line.rfind("Progress", 0) == 0 || line.rfind("Message", 0) == 0 || line == "Beep")
      dialogs.push_back(line);
  EXPECT_EQ(dialogs, (std::vector<std::string>{
                         "Confirm Welcome to Demo Setup|This installs Demo.\r\nContinue?", "Password", "Beep",
                         "License Terms\r\nMore terms",
                         "Progress Demo Setup|Extracting files. Please wait ...|1",
                         "Message Information|Setup completed."}));
  // First report is half a step, the last 100; the finishing pause shows 95.
  EXPECT_EQ(host.ProgressPositions, (std::vector<int>{50, 100, 95, 100}));

  // The licence declined: nothing extracted, "Setup aborted."
  satchel::Run() = RunState{};
  host = TFakeSetupHost();
  host.ConfirmAnswers = {true};
  host.PasswordsTyped = {"pw"};
  // The licence is declined on the second run: nothing is extracted and "Setup aborted." is shown.
  host.LicenseAnswer = false;
  EXPECT_EQ(RunPackage(package, {}), 0);
  EXPECT_EQ(host.Files.count("C:\\Program Files\\Demo\\a.txt"), 0u);
  EXPECT_EQ(host.JournalOf("Message Information|Setup aborted.").size(), 1u);
}

TEST_F(SetupSequence, BatchModeRecordsWelcomeAndLicence) {
  std::vector<std::string> messages = DefaultMessageTable();
  messages[msgWelcomeText] = "Hello";
  messages[msgLicense] = "Terms";
  // The run gets no arguments, yet hfBatch in the header makes it a batch run. The welcome and
  // licence texts are recorded instead of shown.
  EXPECT_EQ(RunPackage(MakePackage(BaseHeader(hfDefaultFolder | hfBatch), {{"a", -1, "a"}}, messages), {}), 0);
  const std::string& record = satchel::Run().HiddenMessages;
  size_t welcome = record.find("Hidden Message (Welcome Message Code 262): \r\n\r\nHello");
  size_t licence = record.find("Hidden Message (Accept License Code 263): \r\n\r\nLicense Accepted");
  size_t done = record.find("Setup completed.");
  // The order in the record follows the sequence: welcome, licence, then completion.
  EXPECT_LT(welcome, licence);
  EXPECT_LT(licence, done);
  EXPECT_NE(done, std::string::npos);
}

TEST_F(SetupSequence, LockedTargetIsDivertedAndReplacedAtRestart) {
  TQVHeaderSL header = BaseHeader(hfDefaultFolder | hfRunCommand);
  header.Command = "<ProgramFilesDir>\\Demo\\app.exe";
  std::vector<uint8_t> package = MakePackage(header, {{"app.exe", -1, "new"}, {"b.txt", -1, "b"}});
  // The folders and the old app.exe already exist, so the lock hits a real existing target.
  host.Folders.insert("C:\\Program Files");
  host.Folders.insert("C:\\Program Files\\Demo");
  host.Files["C:\\Program Files\\Demo\\app.exe"] = "old";
  // The new bytes can't replace the locked file. They go to tmp~00000.tmp beside it, and a
  // Schedule line pairs the temp file with the target.
  host.LockedPaths.insert("C:\\Program Files\\Demo\\app.exe");
  EXPECT_EQ(RunPackage(package), 0);
  EXPECT_EQ(host.Files["C:\\Program Files\\Demo\\app.exe"], "old");
  EXPECT_EQ(host.Files["C:\\Program Files\\Demo\\tmp~00000.tmp"], "new");
  EXPECT_EQ(host.JournalOf("Schedule"),
            (std::vector<std::string>{"Schedule C:\\Program Files\\Demo\\tmp~00000.tmp>C:\\Program Files\\Demo\\app.exe"}));
  EXPECT_TRUE(host.JournalOf("StartProgram").empty());
  EXPECT_NE(satchel::Run().HiddenMessages.find("Hidden Message (Locked Files Code 260): \r\n\r\nFiles were extracted successfully."),
            std::string::npos);
  // A scheduled replacement sets NeedReboot, and that cancels the final command, so StartProgram
  // never appears.
  EXPECT_TRUE(satchel::Run().NeedReboot);
  EXPECT_TRUE(host.JournalOf("OfferRestart").empty());  // not in batch mode
  EXPECT_TRUE(LogHas("ExecuteCommand is cancelled because NeedReboot."));
}

TEST_F(SetupSequence, FinalCommandVariants) {
  struct Case {
    uint16_t flags;
    std::string command, params, expected;
  };
  // From the cases: .exe commands, matched in any case, use StartProgram. With hfWaitCommand they
  // use RunAndWait and keep params as given. Any other file uses ShellExecute. Non-empty params
  // are quoted with a trailing space and get folder placeholders replaced, so "a b" becomes "\"a
  // b\" ". Without hfRunCommand nothing starts.
  for (const Case& c : std::vector<Case>{
           {hfRunCommand, "<ProgramFilesDir>\\Demo\\app.exe", "-x <SystemDir>",
            "StartProgram C:\\Program Files\\Demo\\app.exe|\"-x C:\\windows\\system32\" "},
           {hfRunCommand, "C:\\Tools\\run.EXE", "", "StartProgram C:\\Tools\\run.EXE|"},
           {hfRunCommand | hfWaitCommand, "<ProgramFilesDir>\\Demo\\app.exe", "/q",
            "RunAndWait C:\\Program Files\\Demo\\app.exe|/q"},
           {hfRunCommand, "<ProgramFilesDir>\\Demo\\readme.txt", "", "ShellExecute C:\\Program Files\\Demo\\readme.txt|"},
           {hfRunCommand, "C:\\doc.txt", "a b", "ShellExecute C:\\doc.txt|\"a b\" "},
           {0, "C:\\never.exe", "", ""},
       }) {
    SCOPED_TRACE(c.command);
    satchel::Run() = RunState{};
    // A fresh host for each case, so only the current case's started lines are collected.
    host = TFakeSetupHost();
    TQVHeaderSL header = BaseHeader(hfDefaultFolder | c.flags);
    header.Command = c.command;
    header.CommandParams = c.params;
    EXPECT_EQ(RunPackage(MakePackage(header, {{"a", -1, "a"}})), 0);
    std::vector<std::string> started;
    for (const std::string& line : host.Journal)
      if (line.rfind("StartProgram", 0) == 0 || line.rfind("RunAndWait", 0) == 0 || line.rfind("ShellExecute", 0) == 0)
        started.push_back(line);
    EXPECT_EQ(started, c.expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expected});
  }
}

TEST_F(SetupSequence, TempGroupAndAutoSetups) {
  TQVHeaderSL header = BaseHeader(hfDefaultFolder | hfDeleteTempGroup);
  // Folder 0 is the temp group, 1 the auto-setup group and 2 a kept folder.
  header.Folders = {"C:\\T\\tmp", "C:\\T\\auto", "C:\\T\\keep"};
  header.TempGroup = 0;
  header.AutoSetupGroup = 1;
  header.DeleteAutoSetups = true;
  // The entries are interleaved, so the order of opening follows package order: one.exe before
  // two.exe.
  std::vector<uint8_t> package = MakePackage(
      header, {{"t1.dat", 0, "t"}, {"one.exe", 1, "1"}, {"k.txt", 2, "k"}, {"two.exe", 1, "2"}, {"t2.dat", 0, "t"}});
  EXPECT_EQ(RunPackage(package), 0);
  EXPECT_EQ(host.Files.count("C:\\T\\tmp\\t1.dat"), 0u);
  EXPECT_EQ(host.Files.count("C:\\T\\tmp\\t2.dat"), 0u);
  EXPECT_EQ(host.Files["C:\\T\\keep\\k.txt"], "k");
  // Each auto-setup is opened hidden and, with DeleteAutoSetups, deleted before the next one is
  // opened.
  EXPECT_EQ(host.JournalOf("OpenHidden"),
            (std::vector<std::string>{"OpenHidden C:\\T\\auto\\one.exe", "OpenHidden C:\\T\\auto\\two.exe"}));
  EXPECT_EQ(host.Files.count("C:\\T\\auto\\one.exe"), 0u);
  EXPECT_EQ(host.Files.count("C:\\T\\auto\\two.exe"), 0u);
  // Opened one after the other, each deleted right after its run.
  std::vector<std::string> order;
  for (const std::string& line : host.Journal)
    if (line.find("C:\\T\\auto") != std::string::npos) order.push_back(line);
  EXPECT_EQ(order, (std::vector<std::string>{"OpenHidden C:\\T\\auto\\one.exe", "Delete C:\\T\\auto\\one.exe",
                                             "OpenHidden C:\\T\\auto\\two.exe", "Delete C:\\T\\auto\\two.exe"}));
}

TEST_F(SetupSequence, ClientEventsInOrder) {
  std::vector<std::string> events;
  FakeLibrary library;
  library.Events = &events;
  // Every event is exported, so every one reaches Invoke and is recorded.
  for (int i = 0; i < ceEventCount; ++i) library.Exports.insert(i);
  library.FolderToSet = "C:\\Chosen";
  library.Renames = {{"C:\\Chosen\\a.txt", "C:\\Chosen\\renamed.txt"}};
  library.Skips = {"C:\\Chosen\\b.txt"};
  // The loader copies this object on each Load, and the copy shares Events with the test.
  clientLoader.Template = &library;
  // The library resource: any zlib stream will do for the fake loader.
  {
    // The spool holds only the single entry's stored bytes, and the fake loader never looks at
    // them.
    TMemoryStream spool;
    TPackageWriter writer(spool, "");
    TMemoryStream dll(std::vector<uint8_t>{'M', 'Z'});
    writer.AddEntry(dll, "x", -1, true);
    host.Resources["CLIENT_DLL"] = spool.Data();
  }
  // hfAskFolder would browse, but the library sets the folder on BeforeGetTargetFolder, so no
  // Browse appears.
  std::vector<uint8_t> package = MakePackage(BaseHeader(hfClientLibrary | hfAskFolder),
                                             {{"a.txt", -1, "a"}, {"b.txt", -1, "b"}, {"c.txt", -1, "c"}});
  EXPECT_EQ(RunPackage(package), 0);
  std::vector<std::string> steps;
  // GetExtractedFileName fires once per file and is left out of the step order.
  for (const std::string& e : events)
    if (e != "GetExtractedFileName") steps.push_back(e);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "BeforeExecute", "BeforeGetPassword", "AfterGetPassword", "BeforeAcceptLicense",
                       "AfterAcceptLicense", "BeforeGetTargetFolder", "AfterGetTargetFolder", "BeforeExtractFiles",
                       "AfterExtractFiles", "BeforeDeleteTempFiles", "BeforeDeleteTempFiles", "AfterDeleteTempFiles",
                       "AfterDeleteTempFiles", "BeforeExecuteCommand", "AfterExecuteCommand", "AfterExecute",
                       "BeforeTerminate"}));
  // The library's rename and skip decide the file names: a.txt lands as renamed.txt and b.txt is
  // not written.
  EXPECT_EQ(host.Files["C:\\Chosen\\renamed.txt"], "a");
  EXPECT_EQ(host.Files.count("C:\\Chosen\\b.txt"), 0u);
  EXPECT_EQ(host.Files["C:\\Chosen\\c.txt"], "c");  // the skipped bytes were passed over
  EXPECT_TRUE(host.JournalOf("Browse").empty());
  EXPECT_TRUE(LogHas("TargetFolder: C:\\Chosen"));
  // The library file was unpacked into the temporary folder and deleted.
  EXPECT_TRUE(LogHas("ClientDllPath: C:\\Temp\\tmp~00000.dll"));
  EXPECT_EQ(host.JournalOf("Delete C:\\Temp\\tmp~00000.dll").size(), 1u);

  // A library that refuses BeforeExtractFiles ends the run at once.
  satchel::Run() = RunState{};
  // Resources, including CLIENT_DLL, are kept; only files and the journal are cleared for the
  // second run.
  host.Files.clear();
  host.Journal.clear();
  events.clear();
  // Set on the template, so the copy made by the next Load refuses this event.
  library.RefuseEvent = ceBeforeExtractFiles;
  // A refused event still exits with 0. The refused event is the last one recorded, and nothing is
  // extracted.
  EXPECT_EQ(RunPackage(package), 0);
  EXPECT_EQ(events.back(), "BeforeExtractFiles");
  EXPECT_EQ(host.Files.count("C:\\Chosen\\c.txt"), 0u);
  EXPECT_TRUE(LogHas("ClientDll.Call Abort"));
  // The unpacked library file is deleted even when the run ends early.
  EXPECT_EQ(host.JournalOf("Delete C:\\Temp\\tmp~00000.dll").size(), 1u);
}

TEST_F(SetupSequence, AdministratorRightsMissing) {
  TQVHeaderSL header = BaseHeader(hfDefaultFolder);
  header.NeedAdminRights = true;
  // The host denies write access, so the rights check fails before any file is extracted.
  host.WriteAccess = false;
  EXPECT_EQ(RunPackage(MakePackage(header, {{"a", -1, "a"}})), 0);
  // Only the rights message is recorded, with neither "Setup completed." nor "Setup aborted."
  EXPECT_NE(satchel::Run().HiddenMessages.find("Hidden Message (Setup Message Code 753): \r\n\r\nTo install this program you "
                                      "must have the \r\nadministrator access rights."),
            std::string::npos);
  EXPECT_EQ(satchel::Run().HiddenMessages.find("Setup completed."), std::string::npos);
  EXPECT_EQ(satchel::Run().HiddenMessages.find("Setup aborted."), std::string::npos);
  EXPECT_TRUE(host.Files.count("C:\\Program Files\\Demo\\a") == 0);
  EXPECT_TRUE(LogHas("QVExtractorSL.CheckAccessRights: FAILED"));
}

TEST_F(SetupSequence, TargetFolderChoices) {
  // Relative default folder: beside the program.
  TQVHeaderSL header = BaseHeader(hfDefaultFolder);
  header.Folders.clear();
  // A relative default folder with no folder list resolves beside the program, so it becomes
  // C:\Setup\Sub\Dir.
  header.DefaultFolder = "Sub\\Dir";
  EXPECT_EQ(RunPackage(MakePackage(header, {{"a", -1, "a"}})), 0);
  EXPECT_EQ(host.Files["C:\\Setup\\Sub\\Dir\\a"], "a");

  // Chosen folder with numbered subfolders Setup1 and Setup2 already there.
  satchel::Run() = RunState{};
  host = TFakeSetupHost();
  std::vector<std::string> messages = DefaultMessageTable();
  // The numbered subfolder name comes from this pattern through FormatSubfolder.
  messages[msgSubfolderPattern] = "Setup%d";
  // With Setup1 and Setup2 already there, the next number, 3, is used under the browsed folder.
  host.Folders.insert({"C:\\Inst", "C:\\Inst\\Setup1", "C:\\Inst\\Setup2"});
  host.BrowseAnswers = {"C:\\Inst"};
  header.Flags = hfAskFolder | hfNumberedSubfolder;
  EXPECT_EQ(RunPackage(MakePackage(header, {{"a", -1, "a"}}, messages), {}), 0);
  EXPECT_EQ(host.Files["C:\\Inst\\Setup3\\a"], "a");

  // Browser cancelled, then "exit now?" answered Yes: aborted.
  satchel::Run() = RunState{};
  host = TFakeSetupHost();
  // The Browse answers are left empty here. The first Browse is cancelled and "exit now?" answered
  // No, so the browser opens again. It is cancelled again and Yes ends the run as aborted, which
  // gives two Browse lines.
  host.MessageBoxAnswers = {idNo, idYes};
  header.Flags = hfAskFolder;
  EXPECT_EQ(RunPackage(MakePackage(header, {{"a", -1, "a"}}), {}), 0);
  EXPECT_EQ(host.JournalOf("Browse").size(), 2u);
  EXPECT_EQ(host.JournalOf("Message Information|Setup aborted.").size(), 1u);
}

TEST(SetupHelpers, SubfolderPatternAndRounding) {
  struct Case {
    const char* pattern;
    int n;
    const char* expected;
  };
  // FormatSubfolder fills only the first %d-style field, and precision is honoured, so "v%.2d"
  // gives "v07". %% becomes %. %s, a second %d, %n and %x are left as they stand.
  for (const Case& c : std::vector<Case>{{"Setup%d", 3, "Setup3"},
                                         {"v%.2d", 7, "v07"},
                                         {"%s%d", 2, "%s2"},
                                         {"100%% %d %d", 1, "100% 1 %d"},
                                         {"plain", 4, "plain"},
                                         {"%n%x", 1, "%n%x"}})
    EXPECT_EQ(FormatSubfolder(c.pattern, c.n), c.expected) << c.pattern;
  // Ties go to the even neighbour: 0.5 gives 0, 1.5 gives 2 and 2.5 gives 2.
  EXPECT_EQ(RoundHalfEven(0.5), 0);
  EXPECT_EQ(RoundHalfEven(1.5), 2);
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  // About 0.034, which rounds to 0.
  EXPECT_EQ(RoundHalfEven(100.0 / 1452 / 2), 0);
  // The product may not be exactly 100 in floating point, but it still rounds to 100.
  EXPECT_EQ(RoundHalfEven(1452 * (100.0 / 1452)), 100);
}

}  // namespace
}  // namespace satchel
