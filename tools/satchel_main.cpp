// satchel: builds Satchel packages and setup executables, and lists,
// verifies and extracts existing ones.
#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: satchel <command> [options]\n"
    "\n"
    "commands:\n"
    "  --help       show this text\n"
    "  --version    show the version\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("satchel %s\n", SATCHEL_VERSION);
    return 0;
  }
  std::fprintf(stderr, "satchel: unknown command '%s'\n%s", argv[1], kUsage);
  return 2;
}
