// --status and --status --all: the machine's usage files and live servers,
// on standard error.
#include <unistd.h>

#include <chrono>
#include <string>

#include "cmd/tarvo/modes.h"
#include "pkg/status/report.h"

namespace tarvo::cmd {
namespace {

void writeReport(std::FILE* f, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace

void PrintStatus(std::FILE* err) {
  writeReport(err, status::StatusReport({std::chrono::system_clock::now(), ::getpid()}));
}

void PrintStatusAll(std::FILE* err) { writeReport(err, status::StatusAllReport()); }

}  // namespace tarvo::cmd
