// TClientDll over fake libraries: events answer true without a library or
// export, a refusal raises the silent abort after its log line, the event
// record carries the target folder, and file names are cut to 260
// characters and may be rewritten in place.
#include "client/client_dll.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "diag/debug_log.h"
#include "storage/errors.h"

namespace satchel {
namespace {

// Collects every line the debug log sends to the sink installed in SetUp; each test starts with it
// empty.
std::vector<std::string> g_log;
void Capture(const std::string& line) { g_log.push_back(line); }

class FakeLibrary : public TClientLibrary {
 public:
  std::set<int> exports;
  int refuse = -1;
  std::string writeToBuffer;
  std::vector<std::string>* seen = nullptr;
  // Only events placed in exports count as present, which lets each test choose which event
  // functions the library appears to export.
  bool HasEntry(TClientEvent event) const override { return exports.count(event) > 0; }
  // Records "EventName:buffer" before overwriting the buffer, so seen shows what the library
  // received, not what it wrote back; refuse stays -1, so no event these tests send is refused
  // unless a test sets it.
  bool Invoke(TClientEvent event, char* buffer) override {
    if (seen) seen->push_back(std::string(kClientEventNames[event]) + ":" + buffer);
    if (!writeToBuffer.empty()) std::strcpy(buffer, writeToBuffer.c_str());
    return event != refuse;
  }
};

class FakeLoader : public TClientLibraryLoader {
 public:
  FakeLibrary library;
  int loads = 0;
  bool fail = false;
  // Counts every call, so a test can tell whether TClientDll loaded the library again; with fail
  // set it returns null, as for a library that does not load.
  std::unique_ptr<TClientLibrary> Load(const std::string&) override {
    ++loads;
    if (fail) return nullptr;
    // Each load copies the current library settings, so later changes to loader.library reach only
    // dlls loaded afterwards; that is why new TClientDll objects are made below.
    return std::make_unique<FakeLibrary>(library);
  }
};

class ClientDll : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    SetDebugLogSink(&Capture);
  }
  // Removes the sink so that lines from other tests never reach g_log.
  void TearDown() override { SetDebugLogSink(nullptr); }
};

TEST_F(ClientDll, WithoutLibraryEveryEventAnswersTrue) {
  TClientDll noLoader;
  EXPECT_FALSE(noLoader.Load("C:\\x.dll"));
  FakeLoader failing;
  failing.fail = true;
  TClientDll notLoaded(&failing);
  EXPECT_FALSE(notLoaded.Load("C:\\x.dll"));
  for (TClientDll* dll : {&noLoader, &notLoaded}) {
    // Casts every event value below ceGetExtractedFileName, so each ordinary event is tried on
    // both dlls that failed to load.
    for (int e = 0; e < ceGetExtractedFileName; ++e) EXPECT_TRUE(dll->Call(static_cast<TClientEvent>(e)));
    std::string path = "C:\\a.txt";
    EXPECT_TRUE(dll->GetExtractedFileName(path));
    EXPECT_EQ(path, "C:\\a.txt");
  }
  EXPECT_TRUE(g_log.empty());
}

TEST_F(ClientDll, EventsAnswersAndLogLines) {
  struct Case {
    const char* name;
    bool exported;
    bool refused;
    bool aborts;
    std::vector<std::string> log;
  };
  for (const Case& c : std::vector<Case>{
           {"missing export", false, false, false, {}},
           {"answers true", true, false, false, {"ClientDll.Call", "ClientDll.Call: SUCCEEDED"}},
           {"answers false", true, true, true, {"ClientDll.Call", "ClientDll.Call Abort"}},
       }) {
    SCOPED_TRACE(c.name);
    g_log.clear();
    FakeLoader loader;
    if (c.exported) loader.library.exports = {ceBeforeExtractFiles};
    if (c.refused) loader.library.refuse = ceBeforeExtractFiles;
    TClientDll dll(&loader);
    ASSERT_TRUE(dll.Load("C:\\client.dll"));
    // A second Load answers true without loading again, so loads stays at 1.
    EXPECT_TRUE(dll.Load("C:\\client.dll"));
    EXPECT_EQ(loader.loads, 1);
    if (c.aborts)
      EXPECT_THROW(dll.Call(ceBeforeExtractFiles), EAbort);
    else
      EXPECT_TRUE(dll.Call(ceBeforeExtractFiles));
    EXPECT_EQ(g_log, c.log);
  }
}

TEST_F(ClientDll, EventRecordHoldsTheFolderAndWhatTheLibraryWrote) {
  std::vector<std::string> seen;
  FakeLoader loader;
  loader.library.exports = {ceBeforeGetTargetFolder, ceAfterGetTargetFolder};
  loader.library.seen = &seen;
  loader.library.writeToBuffer = "D:\\Chosen";
  TClientDll dll(&loader);
  ASSERT_TRUE(dll.Load("x"));
  EXPECT_EQ(dll.GetEventRecord(), "");
  dll.SetEventRecord("C:\\Default");
  dll.Call(ceBeforeGetTargetFolder);
  EXPECT_EQ(dll.GetEventRecord(), "D:\\Chosen");
  loader.library.writeToBuffer.clear();
  // 300 characters go in and 260 come back.
  dll.SetEventRecord(std::string(300, 'x'));  // cut to 260 characters
  EXPECT_EQ(dll.GetEventRecord(), std::string(260, 'x'));
  // The first record seen is the default folder as it stood before the library wrote "D:\Chosen"
  // over it.
  EXPECT_EQ(seen.front(), "BeforeGetTargetFolder:C:\\Default");
}

TEST_F(ClientDll, ExtractedFileNameIsCutRewrittenOrRefused) {
  std::vector<std::string> seen;
  FakeLoader loader;
  loader.library.exports = {ceGetExtractedFileName};
  loader.library.seen = &seen;
  TClientDll dll(&loader);
  ASSERT_TRUE(dll.Load("x"));

  std::string longPath = "C:\\" + std::string(400, 'p');
  EXPECT_TRUE(dll.GetExtractedFileName(longPath));
  // The library receives "C:\" plus 257 characters, which makes 260.
  EXPECT_EQ(seen.back(), "GetExtractedFileName:" + std::string("C:\\") + std::string(257, 'p'));
  EXPECT_EQ(longPath.size(), 260u);

  loader.library.writeToBuffer = "C:\\renamed.txt";
  TClientDll renaming(&loader);
  ASSERT_TRUE(renaming.Load("x"));
  std::string path = "C:\\a.txt";
  EXPECT_TRUE(renaming.GetExtractedFileName(path));
  EXPECT_EQ(path, "C:\\renamed.txt");

  loader.library.refuse = ceGetExtractedFileName;
  TClientDll refusing(&loader);
  ASSERT_TRUE(refusing.Load("x"));
  path = "C:\\b.txt";
  // A refused file name answers false and does not throw EAbort the way a refused event does.
  EXPECT_FALSE(refusing.GetExtractedFileName(path));  // skipped, no abort
  EXPECT_EQ(path, "C:\\b.txt");
  EXPECT_TRUE(g_log.empty());  // no log lines for file names
}

}  // namespace
}  // namespace satchel
