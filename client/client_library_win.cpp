#include "client/client_library_win.h"

#include <windows.h>

namespace satchel {

namespace {

// regparm(1): the first argument travels in EAX and the caller cleans the
// (empty) stack, which is exactly the convention of the plug-ins.
typedef unsigned char(__attribute__((regparm(1))) * TEventProc)(char* buffer);

class TWin32ClientLibrary : public TClientLibrary {
 public:
  explicit TWin32ClientLibrary(HMODULE module) : module_(module) {
    for (int i = 0; i < ceEventCount; ++i)
      procs_[i] = reinterpret_cast<TEventProc>(
          reinterpret_cast<void*>(GetProcAddress(module_, kClientEventNames[i])));
  }
  ~TWin32ClientLibrary() override { FreeLibrary(module_); }

  bool HasEntry(TClientEvent event) const override { return procs_[event] != nullptr; }
  bool Invoke(TClientEvent event, char* buffer) override {
    return procs_[event] && procs_[event](buffer) != 0;
  }

 private:
  HMODULE module_;
  TEventProc procs_[ceEventCount] = {};
};

}  // namespace

std::unique_ptr<TClientLibrary> TWin32ClientLibraryLoader::Load(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) return nullptr;
  return std::make_unique<TWin32ClientLibrary>(module);
}

}  // namespace satchel
