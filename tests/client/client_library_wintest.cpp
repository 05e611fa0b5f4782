// The Win32 client library loader against real exports in the register
// convention: this test program exports two event functions written in
// assembly that take the record in EAX and answer in AL only (the rest of
// EAX holds garbage on purpose), and loads itself as the client library.
#include <windows.h>

#include <gtest/gtest.h>

#include "client/client_dll.h"
#include "client/client_library_win.h"
#include "storage/errors.h"

extern "C" {
void* g_probeArgument = nullptr;
}

asm(R"(
    .text
    .globl _satchel_probe_true
_satchel_probe_true:
    movl %eax, _g_probeArgument
    movb $90, (%eax)
    movl $0x12345601, %eax
    ret
    .globl _satchel_probe_false
_satchel_probe_false:
    movl %eax, _g_probeArgument
    movl $0x12345600, %eax
    ret
    .section .drectve
    .ascii " -export:BeforeExecute=satchel_probe_true"
    .ascii " -export:AfterExecute=satchel_probe_false"
    .text
)");

namespace satchel {
namespace {

TEST(ClientLibraryWin, EventsUseTheRegisterConvention) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  TWin32ClientLibraryLoader loader;
  TClientDll dll(&loader);
  ASSERT_TRUE(dll.Load(self));
  dll.SetEventRecord("abc");
  EXPECT_TRUE(dll.Call(ceBeforeExecute));  // AL = 1
  EXPECT_EQ(dll.GetEventRecord(), "Zbc");  // EAX pointed at the record
  EXPECT_THROW(dll.Call(ceAfterExecute), EAbort);  // AL = 0, EAX not 0
  EXPECT_TRUE(dll.Call(ceBeforeTerminate));  // not exported
  std::string path = "C:\\a.txt";
  EXPECT_TRUE(dll.GetExtractedFileName(path));  // not exported either
}

TEST(ClientLibraryWin, MissingLibraryDoesNotLoad) {
  TWin32ClientLibraryLoader loader;
  TClientDll dll(&loader);
  EXPECT_FALSE(dll.Load("C:\\no\\such\\client.dll"));
  EXPECT_TRUE(dll.Call(ceBeforeExecute));
}

}  // namespace
}  // namespace satchel
