/*
 * Decides from two environment variables and the type of the stream's descriptor whether the hint
 * may appear, and builds its text apart from that; neither function prints.
 */
#include "pkg/cli/hint.h"

#include <sys/stat.h>

#include <cstdlib>

#include "internal/base/format.h"

namespace tarvo::cli {
namespace {

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

bool ShowDashboardHint(std::FILE* f) {
  if (EnvSet("CI") || EnvSet("TARVO_NO_PROMPTS")) return false;
  if (f == nullptr) return false;
  const int fd = fileno(f);
  struct stat st {};
  // fstat fills st only on success, so the mode is read after this check.
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  return S_ISCHR(st.st_mode);
}

std::string DashboardHint(std::string_view program, std::string_view target) {
  std::string command(program);
  command.append(" dashboard --open");
  if (!target.empty()) command.append(" ").append(base::quote(target));
  return "\nExplore this snapshot in your browser:\n  " + command +
         "\nIt stays attached to the terminal; press Ctrl-C to stop it.\n";
}

}  // namespace tarvo::cli
