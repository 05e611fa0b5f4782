// The stub's terminate handler. libstdc++'s default one prints the type of
// an escaped exception, which drags its whole C++ name demangler (~45 KB)
// into every package. The run flow catches every error itself, so reaching
// terminate is a bug and a plain abort says as much.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
