// RAII owners for Win32 handles. Both null and INVALID_HANDLE_VALUE mean "no
// handle": Win32 reports failure with one or the other depending on the call.
#pragma once

#include <windows.h>

namespace satchel {

template <BOOL(WINAPI* Close)(HANDLE)>
class TWinHandle {
 public:
  explicit TWinHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~TWinHandle() {
    if (IsValid()) Close(handle_);
  }
  TWinHandle(const TWinHandle&) = delete;
  TWinHandle& operator=(const TWinHandle&) = delete;

  bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Files, mailslots, processes and threads.
using TKernelHandle = TWinHandle<CloseHandle>;
// FindFirstFile searches.
using TFindHandle = TWinHandle<FindClose>;

}  // namespace satchel
