#include "internal/history/recorder.h"

namespace tarvo::history {

void Recorder::Record(const SnapshotRecord&) {}
base::Result<std::vector<std::string>> readLines(const std::string&) { return std::vector<std::string>{}; }

}  // namespace tarvo::history
