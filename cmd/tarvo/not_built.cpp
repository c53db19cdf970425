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

void PrintStatus(std::FILE* err) { Say(err, "No live tarvo instances.\n"); }

void PrintStatusAll(std::FILE* err) { Say(err, "No live tarvo instances.\n"); }

}  // namespace tarvo::cmd
