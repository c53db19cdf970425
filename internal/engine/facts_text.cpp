#include "internal/engine/facts_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "internal/base/io.h"
#include "internal/base/sha256.h"
#include "internal/engine/identity.h"
#include "internal/facts/store.h"
#include "internal/parallel/map_files.h"

namespace tarvo::engine {
namespace {

bool SyncFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Hashes every byte and keeps a copy while the copy stays within limit.
// Hashing is the slowest step of the snapshot id where the processor has no
// SHA instructions, so the kept pieces are hashed on a thread of their own,
// in order, while the encoder assembles the next ones; past the limit the
// pieces are dropped and the rest is hashed as it comes.
class KeepingSha256Sink : public base::ByteSink {
 public:
  KeepingSha256Sink(base::Sha256& h, size_t limit, base::ByteSink* tee) : h_(h), limit_(limit), tee_(tee) {}
  ~KeepingSha256Sink() override { StopHasher(); }

  base::Result<void> Write(std::string_view bytes) override {
    if (tee_ != nullptr) {
      if (auto st = tee_->Write(bytes); !st) return st;
    }
    if (keep_ && size_ + bytes.size() > limit_) {
      StopHasher();
      keep_ = false;
      std::deque<std::string>().swap(pieces_);
    }
    if (!keep_) {
      h_.update(bytes);
      return {};
    }
    size_ += bytes.size();
    std::lock_guard lock(mu_);
    pieces_.emplace_back(bytes);
    if (!hasher_.joinable()) hasher_ = std::thread([this] { HashPieces(); });
    ready_.notify_one();
    return {};
  }

  // Every byte written so far is in the digest once this returns.
  void Finish() { StopHasher(); }
  bool Kept() const { return keep_; }
  std::vector<std::string> Pieces() && {
    StopHasher();
    std::vector<std::string> out;
    out.reserve(pieces_.size());
    for (std::string& piece : pieces_) out.push_back(std::move(piece));
    return out;
  }

 private:
  // Hashes the pieces in the order they came; a deque keeps their places
  // while more are added.
  void HashPieces() {
    std::unique_lock lock(mu_);
    for (;;) {
      ready_.wait(lock, [this] { return hashed_ < pieces_.size() || stop_; });
      if (hashed_ == pieces_.size()) return;  // stopped, and all hashed
      const std::string& piece = pieces_[hashed_];
      lock.unlock();
      h_.update(piece);
      lock.lock();
      ++hashed_;
    }
  }

  void StopHasher() {
    if (!hasher_.joinable()) return;
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    ready_.notify_one();
    hasher_.join();
    stop_ = false;
  }

  base::Sha256& h_;
  const size_t limit_;
  base::ByteSink* const tee_;
  bool keep_ = true;
  size_t size_ = 0;
  std::mutex mu_;
  std::condition_variable ready_;
  std::deque<std::string> pieces_;  // guarded by mu_ while the hasher runs
  size_t hashed_ = 0;               // guarded by mu_
  bool stop_ = false;               // guarded by mu_
  std::thread hasher_;
};

}  // namespace

base::Result<IdentifiedFacts> SnapshotIDKeepingText(const facts::Store& store, std::string_view version,
                                                    std::string_view config_hash, size_t limit,
                                                    base::ByteSink* tee) {
  base::Sha256 h;
  KeepingSha256Sink sink(h, limit, tee);
  if (auto st = store.WriteJSONL(sink, parallel::Parallelism()); !st.ok()) {
    return base::Error::wrap("serializing facts for snapshot id", st.error());
  }
  sink.Finish();
  IdentifiedFacts out;
  // The file's own digest is the id's digest before the version and the
  // configuration hash go in.
  out.facts_digest = "sha256:" + h.copy().finish_hex();
  if (sink.Kept()) out.text = FactsText{std::move(sink).Pieces(), out.facts_digest};
  out.snapshot_id = FinishSnapshotID(h, version, config_hash);
  return out;
}

base::Result<IdentifiedWriting> SnapshotIDWritingFile(const facts::Store& store, std::string_view version,
                                                      std::string_view config_hash, base::FileSink file,
                                                      std::string path, bool keep_text) {
  auto encoded = store.EncodeJSONL(parallel::Parallelism());
  if (!encoded.ok()) {
    (void)file.Close();
    (void)::unlink(path.c_str());
    return base::Error::wrap("serializing facts for snapshot id", encoded.error());
  }
  // The file is written from the encoding while this thread hashes it: the
  // id does not wait for the file, only its taker does.
  IdentifiedWriting out;
  out.order = (*encoded)->Order();
  if (keep_text) out.text = *encoded;
  auto closed = std::make_shared<std::promise<bool>>();
  out.closed = closed->get_future().share();
  out.written = std::async(std::launch::async, [text = *encoded, file = std::move(file), path, closed]() mutable {
                  bool ok = text->Emit(file).ok() && file.Close().ok();
                  // The future outlives the task: the text goes now, unless
                  // the caller keeps it.
                  text.reset();
                  if (!ok) (void)::unlink(path.c_str());
                  closed->set_value(ok);
                  // Flushed to disk here, beside the rest of the run, so
                  // that the writer's flush before the rename finds little
                  // left to do.
                  if (ok && !SyncFile(path)) {
                    ok = false;
                    (void)::unlink(path.c_str());
                  }
                  return ok;
                }).share();
  base::Sha256 h;
  KeepingSha256Sink sink(h, 0, nullptr);
  if (auto st = (*encoded)->Emit(sink); !st.ok()) {
    out.written.wait();
    return base::Error::wrap("serializing facts for snapshot id", st.error());
  }
  sink.Finish();
  out.id.facts_digest = "sha256:" + h.copy().finish_hex();
  out.id.snapshot_id = FinishSnapshotID(h, version, config_hash);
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

StagedFacts::~StagedFacts() {
  std::lock_guard lock(mu_);
  RemoveLocked();
}

void StagedFacts::Stage(const std::shared_ptr<const facts::Store>& store, File file) {
  std::lock_guard lock(mu_);
  RemoveLocked();
  store_ = store;
  file_ = std::move(file);
}

namespace {

// Whether a staged file is written whole, once its writing is done.
bool WrittenWhole(const StagedFacts::File& file) { return !file.written.valid() || file.written.get(); }

// What says that its bytes are all written: its closing where it is told
// apart from its flush.
const std::shared_future<bool>& BytesIn(const StagedFacts::File& file) {
  return file.closed.valid() ? file.closed : file.written;
}

// Whether its bytes are all written, once they are (its flush may go on).
bool ClosedWhole(const StagedFacts::File& file) { return !BytesIn(file).valid() || BytesIn(file).get(); }

}  // namespace

std::optional<StagedFacts::File> StagedFacts::Find(const std::shared_ptr<const facts::Store>& store) {
  std::lock_guard lock(mu_);
  if (!file_ || store_.lock() != store) return std::nullopt;
  if (!ClosedWhole(*file_)) {
    RemoveLocked();
    return std::nullopt;
  }
  return file_;
}

void StagedFacts::Wait(const std::shared_ptr<const facts::Store>& store) {
  std::lock_guard lock(mu_);
  if (file_ && store_.lock() == store && BytesIn(*file_).valid()) BytesIn(*file_).wait();
}

void StagedFacts::Taken() {
  std::lock_guard lock(mu_);
  file_.reset();
  store_.reset();
}

void StagedFacts::Drop(const std::shared_ptr<const facts::Store>& store) {
  std::lock_guard lock(mu_);
  if (file_ && store_.lock() == store) RemoveLocked();
}

void StagedFacts::RemoveLocked() {
  if (file_ && WrittenWhole(*file_)) (void)::unlink(file_->temp.c_str());
  file_.reset();
  store_.reset();
}

}  // namespace tarvo::engine
