// Placeholder entry point: answers --version and refuses everything else
// until the command line exists.

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::fputs("tarvo 0.4.29\n", stdout);
    return 0;
  }
  std::fputs("tarvo: the command line is not built yet\n", stderr);
  return 2;
}
