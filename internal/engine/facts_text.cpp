#include "internal/engine/facts_text.h"

#include <utility>

#include "internal/base/io.h"
#include "internal/base/sha256.h"
#include "internal/engine/identity.h"
#include "internal/facts/store.h"
#include "internal/parallel/map_files.h"

namespace tarvo::engine {
namespace {

// Hashes every byte and keeps a copy while the copy stays within limit.
class KeepingSha256Sink : public base::ByteSink {
 public:
  KeepingSha256Sink(base::Sha256& h, size_t limit) : h_(h), limit_(limit) {}
  base::Result<void> Write(std::string_view bytes) override {
    h_.update(bytes);
    if (keep_ && size_ + bytes.size() > limit_) {
      keep_ = false;
      std::vector<std::string>().swap(pieces_);
    }
    if (keep_) {
      pieces_.emplace_back(bytes);
      size_ += bytes.size();
    }
    return {};
  }
  bool Kept() const { return keep_; }
  std::vector<std::string> Pieces() && { return std::move(pieces_); }

 private:
  base::Sha256& h_;
  const size_t limit_;
  bool keep_ = true;
  size_t size_ = 0;
  std::vector<std::string> pieces_;
};

}  // namespace

base::Result<IdentifiedFacts> SnapshotIDKeepingText(const facts::Store& store, std::string_view version,
                                                    std::string_view config_hash, size_t limit) {
  base::Sha256 h;
  KeepingSha256Sink sink(h, limit);
  if (auto st = store.WriteJSONL(sink, parallel::Parallelism()); !st.ok()) {
    return base::Error::wrap("serializing facts for snapshot id", st.error());
  }
  IdentifiedFacts out;
  if (sink.Kept()) {
    // The file's own digest is the id's digest before the version and the
    // configuration hash go in.
    out.text = FactsText{std::move(sink).Pieces(), "sha256:" + h.copy().finish_hex()};
  }
  out.snapshot_id = FinishSnapshotID(h, version, config_hash);
  return out;
}

void KeptFactsText::Keep(const std::shared_ptr<const facts::Store>& store, FactsText text) {
  std::lock_guard lock(mu_);
  store_ = store;
  text_ = std::move(text);
}

std::optional<FactsText> KeptFactsText::Take(const std::shared_ptr<const facts::Store>& store) {
  std::lock_guard lock(mu_);
  const auto kept = store_.lock();
  if (kept && kept != store) return std::nullopt;  // another live store's text stays
  FactsText text = std::exchange(text_, {});
  store_.reset();
  if (!kept) return std::nullopt;  // nothing kept, or its store is gone
  return text;
}

}  // namespace tarvo::engine
