// The modes and reports whose subsystems this build does not carry yet.
#include <string>

#include <fmt/format.h>

#include "cmd/tarvo/modes.h"

namespace tarvo::cmd {
namespace {

void Say(std::FILE* f, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace

int RunUpgrade(const base::Context&, std::string_view current_version, const Streams& io) {
  Say(io.err, fmt::format("tarvo upgrade: not built yet (this is tarvo {})\n", current_version));
  return 2;
}

void PrintStatus(std::FILE* err) { Say(err, "No live tarvo instances.\n"); }

void PrintStatusAll(std::FILE* err) { Say(err, "No live tarvo instances.\n"); }

}  // namespace tarvo::cmd
