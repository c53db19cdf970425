#include "internal/history/share.h"

namespace tarvo::history {
namespace {

base::Error SharedWritersNotBuilt() { return base::Error("shared history store: not built yet"); }

}  // namespace

base::Result<std::string> SourceID() { return SharedWritersNotBuilt(); }
std::string sanitizeSource(std::string_view raw) { return std::string(raw); }
base::Result<PushReport> Push(const std::string&, const std::string&, std::string_view, bool) {
  return SharedWritersNotBuilt();
}
base::Result<PullReport> Pull(const std::string&, const std::string&, std::string_view, const PullOptions&) {
  return SharedWritersNotBuilt();
}
std::string SharedGCOptions::Policy() const { return ""; }
base::Result<SharedGCReport> SharedGC(const std::string&, const SharedGCOptions&) { return SharedWritersNotBuilt(); }

}  // namespace tarvo::history
