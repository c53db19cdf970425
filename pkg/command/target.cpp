#include "pkg/command/target.h"

#include <string>

namespace tarvo::command {

void writeFatalLine(const Runner& r, base::ByteSink& w, std::string_view subcommand, std::string_view message) {
  std::string line = r.Name();
  line += ' ';
  line += subcommand;
  line += ": ";
  line += message;
  line += '\n';
  (void)w.Write(line);
  r.UpdateNotice(w);
}

}  // namespace tarvo::command
