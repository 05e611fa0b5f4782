// TClientDll: the wrapper around the optional client plug-in library that the
// setup calls before and after each step. Call answers true while no library
// is loaded or the event is not exported; a false answer from the library
// raises the silent abort (EAbort) instead of returning.
//
// Loading and calling go through a TClientLibraryLoader so that the sequence
// can be tested with fake libraries; without a loader Load answers false.
#pragma once

#include <array>
#include <memory>
#include <string>

namespace satchel {

// The step events, in the order of their export names (kClientEventNames).
enum TClientEvent : int {
  ceBeforeExecute,
  ceAfterExecute,
  ceBeforeTerminate,
  ceBeforeGetPassword,
  ceAfterGetPassword,
  ceBeforeAcceptLicense,
  ceAfterAcceptLicense,
  ceBeforeGetTargetFolder,
  ceAfterGetTargetFolder,
  ceBeforeExtractFiles,
  ceAfterExtractFiles,
  ceBeforeExecuteCommand,
  ceAfterExecuteCommand,
  ceBeforeDeleteTempFiles,
  ceAfterDeleteTempFiles,
  ceGetExtractedFileName,
  ceEventCount
};

// Case-sensitive export names, indexed by TClientEvent.
extern const char* const kClientEventNames[ceEventCount];

constexpr int kEventRecordChars = 260;

// One loaded library. Invoke calls an export with the address of a
// zero-terminated buffer and answers its boolean.
class TClientLibrary {
 public:
  virtual ~TClientLibrary() = default;  // unloads the library
  virtual bool HasEntry(TClientEvent event) const = 0;
  virtual bool Invoke(TClientEvent event, char* buffer) = 0;
};

class TClientLibraryLoader {
 public:
  virtual ~TClientLibraryLoader() = default;
  // nullptr when the library cannot be loaded.
  virtual std::unique_ptr<TClientLibrary> Load(const std::string& path) = 0;
};

class TClientDll {
 public:
  explicit TClientDll(TClientLibraryLoader* loader = nullptr) : loader_(loader) {}

  // Loads the library at most once; answers whether it is loaded.
  bool Load(const std::string& path);
  bool Loaded() const { return library_ != nullptr; }
  void Unload() { library_.reset(); }

  // A step event: true when absent or answered true; a false answer logs
  // "ClientDll.Call Abort" and raises EAbort.
  bool Call(TClientEvent event);

  // Asks the library about one target path (at most 260 characters). False
  // skips the file; the library may rewrite the path in place.
  bool GetExtractedFileName(std::string& path);

  // The record every step event receives: the target folder around
  // BeforeGetTargetFolder, whatever it held last otherwise.
  void SetEventRecord(const std::string& text);
  std::string GetEventRecord() const;

 private:
  TClientLibraryLoader* loader_;
  std::unique_ptr<TClientLibrary> library_;
  std::array<char, kEventRecordChars + 1> eventRecord_{};
};

}  // namespace satchel
