// satchel: builds Satchel packages and setup executables, and lists,
// verifies and extracts existing ones.
#include <iostream>
#include <string>
#include <vector>

#include "tools/commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string self = "/proc/self/exe";
  return satchel::tool::RunSatchel(args, std::cout, std::cerr, self);
}
