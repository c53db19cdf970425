#include "internal/history/gc.h"

namespace tarvo::history {

std::chrono::system_clock::time_point GCOptions::now() const {
  return Now ? *Now : std::chrono::system_clock::now();
}

base::Result<GCReport> GC(const std::string&, const GCOptions&) {
  return base::Error("history collection: not built yet");
}

}  // namespace tarvo::history
