#include "pkg/history/history.h"

namespace tarvo::history {

bool Summary::Empty() const { return true; }
std::string Summary::Headline() const { return {}; }
bool Entry::Working() const { return true; }
std::string Entry::Commit() const { return {}; }
std::string Entry::Ref() const { return {}; }
std::string Entry::Short() const { return {}; }
std::string ShortID(std::string_view) { return {}; }
std::string Epoch(const facts::SnapshotMeta&) { return {}; }
void WriteJSON(base::JsonWriter&, const Entry&) {}
void WriteJSON(base::JsonWriter&, const Summary&) {}
base::Result<Entry> DecodeEntry(std::string_view) { return base::Error("not built yet"); }

}  // namespace tarvo::history
