// The Win32 loader of client plug-in libraries: LoadLibrary, the sixteen
// exports looked up by name, and calls in the register convention the
// plug-ins are built for (argument in EAX, answer in AL, nothing on the
// stack).
#pragma once

#include "client/client_dll.h"

namespace satchel {

class TWin32ClientLibraryLoader : public TClientLibraryLoader {
 public:
  std::unique_ptr<TClientLibrary> Load(const std::string& path) override;
};

}  // namespace satchel
