/*
 * TClientDll forwards to a library obtained once from an injected loader. Call and
 * GetExtractedFileName reach the library only when it exports that event. A 261-byte event record,
 * shared by every step event, carries the text each event sees. SetEventRecord must therefore run
 * before the Call whose event should read it.
 */
#include "client/client_dll.h"

#include <cstring>

#include "diag/debug_log.h"
#include "storage/errors.h"

namespace satchel {

// There must be one name per TClientEvent, in the enum's order, because the index is the event.
const char* const kClientEventNames[ceEventCount] = {
    "BeforeExecute",         "AfterExecute",          "BeforeTerminate",
    "BeforeGetPassword",     "AfterGetPassword",      "BeforeAcceptLicense",
    "AfterAcceptLicense",    "BeforeGetTargetFolder", "AfterGetTargetFolder",
    "BeforeExtractFiles",    "AfterExtractFiles",     "BeforeExecuteCommand",
    "AfterExecuteCommand",   "BeforeDeleteTempFiles", "AfterDeleteTempFiles",
    "GetExtractedFileName",
};

// Once a library is loaded, later paths are ignored. Without a loader the answer is false.
bool TClientDll::Load(const std::string& path) {
  if (library_) return true;
  if (loader_) library_ = loader_->Load(path);
  return library_ != nullptr;
}

bool TClientDll::Call(TClientEvent event) {
  if (!library_ || !library_->HasEntry(event)) return true;
  DebugLog("ClientDll.Call");
  // The library may write up to 260 characters and the zero; the last byte
  // is kept zero so that a careless library cannot make the record unbounded.
  bool answer = library_->Invoke(event, eventRecord_.data());
  // The terminator is forced back at index 260 whatever the library wrote.
  eventRecord_[kEventRecordChars] = '\0';
  if (!answer) {
    DebugLog("ClientDll.Call Abort");
    // A refusal raises EAbort instead of returning false, so a returning Call always gives true.
    throw EAbort();
  }
  DebugLog("ClientDll.Call: SUCCEEDED");
  return true;
}

bool TClientDll::GetExtractedFileName(std::string& path) {
  if (!library_ || !library_->HasEntry(ceGetExtractedFileName)) return true;
  char buffer[kEventRecordChars + 1] = {};
  // The path is truncated to 260 characters. For example, a 300-character path passes only its
  // first 260. The zeroed buffer keeps it terminated.
  std::memcpy(buffer, path.data(), path.size() < kEventRecordChars ? path.size() : kEventRecordChars);
  // On a refusal the caller's path stays unchanged.
  if (!library_->Invoke(ceGetExtractedFileName, buffer)) return false;
  buffer[kEventRecordChars] = '\0';
  path = buffer;
  return true;
}

void TClientDll::SetEventRecord(const std::string& text) {
  eventRecord_.fill('\0');
  std::memcpy(eventRecord_.data(), text.data(),
              text.size() < kEventRecordChars ? text.size() : kEventRecordChars);
}

std::string TClientDll::GetEventRecord() const {
  return std::string(eventRecord_.data(), strnlen(eventRecord_.data(), kEventRecordChars));
}

}  // namespace satchel
