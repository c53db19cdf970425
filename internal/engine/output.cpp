#include "internal/engine/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/fs.h"
#include "internal/base/atomic_file.h"
#include "internal/base/format.h"
#include "internal/base/io.h"
#include "internal/base/json_simd.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/base/utf8.h"
#include "internal/base/version.h"
#include "internal/engine/census.h"
#include "internal/engine/engine.h"
#include "internal/engine/facts_text.h"
#include "internal/engine/gitinfo.h"
#include "internal/engine/identity.h"
#include "internal/engine/reuse.h"
#include "internal/engine/run.h"
#include "internal/parallel/map_files.h"

namespace tarvo::engine {
namespace {

constexpr size_t kFactsBufferSize = 1 << 20;
constexpr size_t kCopyBufferSize = 1 << 20;

bool FileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

base::Status StatPath(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return base::Error::from_errno("stat", p, errno);
  return {};
}


base::Status RemoveAll(const std::string& p) {
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
  if (ec) return base::Error::from_errno("unlinkat", p, ec.value());
  return {};
}

std::string RandomSuffix() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::to_string(gen());
}

// A new empty directory beside the others of parent, "<prefix>XXXXXX", 0700.
base::Result<std::string> MakeTempDir(const std::string& parent, const std::string& prefix) {
  std::string tmpl = base::path::join(parent, prefix + "XXXXXX");
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return base::Error::from_errno("mkdirtemp", base::path::join(parent, prefix + "*"), errno);
  }
  return tmpl;
}

// Removes a temporary file or directory on the way out, unless released.
struct TempPath {
  std::string path;
  ~TempPath() {
    if (!path.empty()) (void)RemoveAll(path);
  }
};

// A temporary name beside path, as the atomic writer makes them.
std::string TempNameFor(const std::string& path) {
  return base::path::join(base::path::dir(path), "." + base::path::base(path) + ".tmp-" + RandomSuffix());
}

// Flushes the file's data to disk, so that a rename over an older file never
// leaves an empty one after a crash.
base::Status SyncPath(const std::string& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error::from_errno("open", p, errno);
  const int rc = ::fsync(fd);
  const int e = errno;
  ::close(fd);
  if (rc != 0) return base::Error::from_errno("sync", p, e);
  return {};
}

base::Status RenamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return base::Error::from_errno("rename", from + " " + to, errno);
  }
  return {};
}

// Hashes every byte it is given and passes the bytes on in blocks of
// kFactsBufferSize.
class HashingBufferedSink : public base::ByteSink {
 public:
  HashingBufferedSink(base::ByteSink& out, base::Sha256& hash) : out_(out), hash_(hash) {
    buf_.reserve(kFactsBufferSize);
  }
  base::Result<void> Write(std::string_view bytes) override {
    hash_.update(bytes);
    if (buf_.size() + bytes.size() > kFactsBufferSize) {
      if (base::Status st = Drain(); !st) return st;
      if (bytes.size() >= kFactsBufferSize) return out_.Write(bytes);
    }
    buf_.append(bytes);
    return {};
  }
  // Buffered until Flush: the encoder's own flush is passed on there.
  base::Result<void> Flush() override {
    if (base::Status st = Drain(); !st) return st;
    return out_.Flush();
  }

 private:
  base::Status Drain() {
    if (buf_.empty()) return {};
    base::Status st = out_.Write(buf_);
    buf_.clear();
    return st;
  }
  base::ByteSink& out_;
  base::Sha256& hash_;
  std::string buf_;
};

// Serialises the store into the temporary file tmp, flushed to disk, and
// returns the content identity of the bytes written. text, when given, is
// the store's facts.jsonl already encoded and hashed.
base::Result<std::string> WriteFactsTemp(const facts::Store& store, const std::string& tmp,
                                         std::optional<FactsText> text) {
  auto file = base::FileSink::Create(tmp, 0666);
  if (!file.ok()) return base::Error::wrap("creating facts.jsonl", file.error());
  std::string digest;
  if (text) {
    for (const std::string& piece : text->pieces) {
      if (base::Status st = file->Write(piece); !st) return base::Error::wrap("writing facts.jsonl", st.error());
    }
    digest = std::move(text->digest);
  } else {
    base::Sha256 hash;
    HashingBufferedSink sink(*file, hash);
    if (base::Status st = store.WriteJSONL(sink, parallel::Parallelism()); !st) {
      return base::Error::wrap("serializing facts.jsonl", st.error());
    }
    if (base::Status st = sink.Flush(); !st) return base::Error::wrap("writing facts.jsonl", st.error());
    digest = "sha256:" + hash.finish_hex();
  }
  if (base::Status st = file->Close(); !st) return base::Error::wrap("writing facts.jsonl", st.error());
  if (base::Status st = SyncPath(tmp); !st) return base::Error::wrap("writing facts.jsonl", st.error());
  return digest;
}

// Copies the regular file src to dst (created or truncated, 0666 before
// the umask), at most the bytes src held when it was opened. Errors of the
// source are returned as they are, so that a missing one, or a link or
// special file (never followed, read or waited on), can be told.
base::Status CopyFile(const std::string& src, const std::string& dst) {
  auto in = base::open_regular(src);
  if (!in.ok()) return in.error();
  auto out = base::FileSink::Create(dst, 0666);
  if (!out.ok()) return out.error();
  std::string buf(kCopyBufferSize, '\0');
  for (uint64_t left = in->size; left > 0;) {
    auto n = in->source.Read(buf.data(), static_cast<size_t>(std::min<uint64_t>(buf.size(), left)));
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    left -= *n;
    if (base::Status st = out->Write(std::string_view(buf.data(), *n)); !st) return st;
  }
  return out->Close();
}

// The regular file src under the new name dst as well: a second link to
// it, which costs no copy, and no flush before dst is renamed into place,
// as its data is on disk since it was written. A file system that makes no
// link gets a copy (CopyFile). Errors of src as CopyFile gives them. Every
// file of an output directory is replaced by a rename, never written into,
// so the two names keep their bytes; a hand that writes into one changes
// both, which the digests snapshot.meta.json records show.
base::Status LinkOrCopyFile(const std::string& src, const std::string& dst) {
  if (auto file = base::open_regular(src); !file.ok()) return file.error();
  if (::link(src.c_str(), dst.c_str()) == 0) return {};
  return CopyFile(src, dst);
}

// Copies the open file fd (read at offsets, so that several copies may
// read it at once) to dst, created or truncated, 0666 before the umask.
base::Status CopyOpenFile(int fd, const std::string& dst) {
  auto out = base::FileSink::Create(dst, 0666);
  if (!out.ok()) return out.error();
  std::string buf(kCopyBufferSize, '\0');
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::from_errno("read", dst, errno);
    }
    if (n == 0) break;
    if (base::Status st = out->Write(std::string_view(buf.data(), static_cast<size_t>(n))); !st) return st;
    at += n;
  }
  return out->Close();
}

// Writes dst through a temporary file that write fills, flushed to disk and
// renamed over dst.
template <class Write>
base::Status ReplaceAtomically(const std::string& dst, const Write& write) {
  TempPath tmp{TempNameFor(dst)};
  if (base::Status st = write(tmp.path); !st) return st;
  if (base::Status st = SyncPath(tmp.path); !st) return st;
  if (base::Status st = RenamePath(tmp.path, dst); !st) return st;
  tmp.path.clear();
  return {};
}

// Replaces dst as a whole by copies of the artifact set of src: built in a
// staging directory, then swapped in. The old dst is moved aside first and
// put back when the new one cannot take its place, so a failure never loses
// it.
base::Status CopyArtifacts(const std::string& src, const std::string& dst) {
  const std::string parent = base::path::dir(dst);
  const std::string name = base::path::base(dst);
  if (base::Status st = base::make_dirs(parent, 0755); !st) {
    return base::Error::wrap(fmt::format("creating {}", parent), st.error());
  }
  auto staging = MakeTempDir(parent, ".tmp-" + name + "-");
  if (!staging.ok()) return base::Error::wrap(fmt::format("creating staging dir in {}", parent), staging.error());
  TempPath staging_guard{*staging};

  for (std::string_view file : kArtifactSet) {
    base::Status st = LinkOrCopyFile(base::path::join(src, file), base::path::join(*staging, file));
    // A link or special file in the output directory fails the copy: it
    // is never followed into it.
    if (!st && !st.error().is(base::ErrorKind::NotFound)) return st;
  }

  TempPath aside;
  struct stat st;
  if (::lstat(dst.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      if (base::Status rm = RemoveAll(dst); !rm) {
        return base::Error::wrap(fmt::format("clearing {}", dst), rm.error());
      }
    } else {
      // Renaming a directory over an empty one replaces it.
      auto old = MakeTempDir(parent, ".tmp-" + name + "-old-");
      if (!old.ok()) return base::Error::wrap(fmt::format("clearing {}", dst), old.error());
      aside.path = *old;
      if (base::Status mv = RenamePath(dst, aside.path); !mv) {
        return base::Error::wrap(fmt::format("clearing {}", dst), mv.error());
      }
    }
  }
  if (base::Status mv = RenamePath(*staging, dst); !mv) {
    // Put the old directory back; should that fail too, leave it where it
    // is rather than delete the only copy.
    if (!aside.path.empty()) {
      (void)RenamePath(aside.path, dst);
      aside.path.clear();
    }
    return base::Error::wrap(fmt::format("publishing {}", dst), mv.error());
  }
  return {};
}

// Without facts.jsonl there is no snapshot to keep. One that is not a
// regular file (a link, a FIFO, a device, a directory) is refused as every
// other artifact is, so the caller says why previous/ stayed as it was.
base::Status RotatePrevious(const std::string& out_dir) {
  struct stat st;
  const std::string facts = base::path::join(out_dir, "facts.jsonl");
  if (::lstat(facts.c_str(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return base::Error::wrap("open " + facts, base::Error(base::kErrNotRegular));
  return CopyArtifacts(out_dir, base::path::join(out_dir, "previous"));
}

// The text in the indented form of the metadata files.
template <class R>
base::Result<std::string> Indented(const R& record) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  facts::WriteJSON(w, record);
  if (!w.ok()) return w.error();
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

void RemoveStaleTemps(const std::string& out_dir, std::chrono::system_clock::time_point now) {
  const auto removed = base::remove_stale_entries(
      out_dir,
      [](std::string_view name) { return name.starts_with('.') && name.find(".tmp-") != std::string_view::npos; },
      now - base::kStaleTempAge);
  if (!removed.empty()) {
    base::logf("[engine] removed {} temporary files a stopped run left in {}", removed.size(), out_dir);
  }
}

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

void WriteJSON(base::JsonWriter& w, const SessionMark& m) {
  w.begin_object();
  w.field_omitempty("agent_pid", m.agent_pid);
  w.field("at", m.at);
  w.end_object();
}

base::Result<SessionMark> ParseSessionMark(std::string_view json) {
  base::JsonDocParser parser;
  auto doc = parser.parse(json);
  if (!doc.ok()) return doc.error();
  simdjson::dom::object obj;
  if (doc->get(obj)) {
    return base::Error("json: cannot unmarshal " + base::json_describe(*doc) + " into an object");
  }
  SessionMark m;
  for (auto [key, value] : obj) {
    base::Status st;
    if (key == "agent_pid") {
      st = base::decode_field(value, key, m.agent_pid);
    } else if (key == "at") {
      st = base::decode_field(value, key, m.at);
    }
    if (!st) return st.error();
  }
  return m;
}


base::Result<std::string> ReadOutputFile(std::string_view dir, std::string_view name) {
  const size_t limit = name == "insights.json" ? kInsightsReadLimit : kOutputFileReadLimit;
  return base::read_regular_file(base::path::join(dir, name), limit);
}

std::optional<SessionMark> ReadSessionMark(const std::string& dir, std::string_view file_name) {
  auto text = ReadOutputFile(dir, file_name);
  if (!text.ok()) return std::nullopt;
  auto mark = ParseSessionMark(*text);
  if (!mark.ok()) return std::nullopt;
  return *mark;
}

std::string ResolveBaselineDir(std::string_view output_dir, std::string_view choice) {
  std::string_view t = choice;
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  const std::string lowered = base::ascii_lower(t);
  if (lowered.empty() || lowered == "pinned") return base::path::join(output_dir, "baseline");
  if (lowered == "previous") return base::path::join(output_dir, "previous");
  return std::string(choice);
}

std::string Engine::OutputDir(std::string_view repo_path) const {
  return base::path::join(repo_path, cfg_->output.dir);
}

base::Result<std::string> KeepBeside(const std::string& path) {
  TempPath kept{TempNameFor(path)};
  if (base::Status st = LinkOrCopyFile(path, kept.path); !st) return st.error();
  return std::exchange(kept.path, {});
}

std::string Engine::CachePath(std::string_view repo_path) const {
  std::string dir = base::path::join(repo_path, cfg_->output.dir);
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return dir + "/extractor_cache.json";
}

base::Status Engine::CheckOutputDir(std::string_view repo_path) const {
  if (base::Status st = base::check_real_dirs(std::string(repo_path), cfg_->output.dir); !st) {
    return base::Error::wrap(fmt::format("output directory {}", base::quote(OutputDir(repo_path))),
                             base::Error(st.error().message() +
                                         "; tarvo writes only into a real directory of the repository"));
  }
  return {};
}

base::Status Engine::WriteSessionMark(const std::string& dir, std::string_view file_name) const {
  SessionMark mark{SessionClient(), base::format_rfc3339_utc(std::chrono::system_clock::now())};
  std::string text;
  base::JsonWriter w(text);
  WriteJSON(w, mark);
  if (!w.ok()) return w.error();
  return base::write_file_atomic(base::path::join(dir, file_name), text, 0644);
}

base::Result<IdentifiedFacts> Engine::IdentifyFacts(const SnapshotRun& run, std::string_view config_hash) {
  const std::string dest = base::path::join(OutputDir(run.abs_repo), "facts.jsonl");
  std::optional<base::FileSink> file;
  std::string temp;
  if (batch_run_ && base::make_dirs(base::path::dir(dest), 0755)) {
    temp = TempNameFor(dest);
    if (auto created = base::FileSink::Create(temp, 0666)) file.emplace(std::move(*created));
  }
  if (!file) {
    auto id = SnapshotIDKeepingText(*run.work, base::kProductVersion, config_hash, kKeptFactsTextLimit);
    if (id.ok() && id->text) kept_facts_text_.Keep(run.work, std::move(*id->text));
    return id;
  }
  // The history's revision takes the same lines: kept, they need not be
  // read back from the file.
  const bool keep_text = static_cast<bool>(record_snapshot_);
  auto id = SnapshotIDWritingFile(*run.work, base::kProductVersion, config_hash, std::move(*file), temp, keep_text);
  if (!id.ok()) return id.error();
  staged_facts_.Stage(run.work, StagedFacts::File{temp, dest, id->id.facts_digest, id->written, std::move(id->order),
                                                  id->closed, std::move(id->text)});
  return std::move(id->id);
}

// One write of the served snapshot into the output directories of several
// repositories: what every one of them gets, worked out once.
struct Engine::OutputTarget {
  std::string repo_path;  // as given
  std::string abs;        // absolute
  std::string out;        // its output directory, created
  std::string facts_path;
};

struct Engine::OutputPlan {
  static constexpr size_t kNone = static_cast<size_t>(-1);
  using Target = OutputTarget;
  std::shared_ptr<const SnapshotBundle> bundle;
  std::vector<Target> targets;  // by the index of the path given
  std::map<std::string, std::string> hashes;  // of every output file, facts.jsonl's included
  std::string insights;                       // insights.json
  // The facts.jsonl of this store: the file renamed into the renamer's
  // output directory and copied into the others' through facts_fd.
  std::string facts_file;
  int facts_fd = -1;
  const char* copy_failure = "writing facts.jsonl";
  size_t renamer = kNone;
  size_t first = kNone;  // the target logged as the write, the others as copies of it
  // The store position of each line of facts_file, when the run staged it.
  const std::vector<uint32_t>* facts_order = nullptr;
  // The lines of facts_file, when the run kept the text it was written from.
  std::shared_ptr<const std::vector<std::string_view>> facts_lines;
};

namespace {

// The lines of a staged facts.jsonl in file order, viewing the text they
// were written from, which they keep.
std::shared_ptr<const std::vector<std::string_view>> LinesOf(std::shared_ptr<const facts::EncodedJSONL> text) {
  struct Held {
    std::shared_ptr<const facts::EncodedJSONL> text;
    std::vector<std::string_view> lines;
  };
  auto held = std::make_shared<Held>();
  held->lines = text->LinesInOrder();
  held->text = std::move(text);
  return std::shared_ptr<const std::vector<std::string_view>>(held, &held->lines);
}

}  // namespace

// Every check before anything is written into a repository's output
// directory is here.
base::Status Engine::EnterOutputDir(std::string_view repo_path, OutputTarget& t) const {
  auto abs = base::path::abs(repo_path);
  if (!abs.ok()) return base::Error::wrap("resolving repo path", abs.error());
  const std::string out = OutputDir(*abs);
  if (base::Status st = CheckOutputDir(*abs); !st) return st;
  if (base::Status st = base::make_dirs(out, 0755); !st) return base::Error::wrap("creating output dir", st.error());
  t.repo_path = std::string(repo_path);
  t.abs = std::move(*abs);
  t.out = out;
  t.facts_path = base::path::join(out, "facts.jsonl");
  return {};
}

base::Status Engine::WriteOutputDir(const OutputPlan& plan, size_t target, const PendingGitStates* git_ahead,
                                    bool& facts_placed) {
  const OutputPlan::Target& t = plan.targets[target];
  const std::shared_ptr<const SnapshotBundle>& bundle = plan.bundle;
  const facts::Snapshot& snap = *bundle->snapshot;

  if (base::Status st = RotatePrevious(t.out); !st) {
    base::logf("[engine] warning: could not rotate previous snapshot: {}", st.error());
  }

  // First, so that the history revision can read it back while the other
  // files are written (unless it has the lines already).
  auto place_facts = [&]() -> base::Status {
    if (target == plan.renamer) {
      if (base::Status st = SyncPath(plan.facts_file); !st) return base::Error::wrap("writing facts.jsonl", st.error());
      if (base::Status st = RenamePath(plan.facts_file, t.facts_path); !st) {
        return base::Error::wrap("writing facts.jsonl", st.error());
      }
      // A rename between two names of one file leaves both (a served run
      // stages a second name of the facts.jsonl there): the staged one goes.
      (void)::unlink(plan.facts_file.c_str());
    } else if (base::Status st = ReplaceAtomically(
                   t.facts_path, [&plan](const std::string& tmp) { return CopyOpenFile(plan.facts_fd, tmp); });
               !st) {
      return base::Error::wrap(plan.copy_failure, st.error());
    }
    facts_placed = true;
    if (target == plan.first) {
      base::logf("[engine] wrote {}", t.facts_path);
    } else {
      base::logf("[engine] wrote {} (copied from this run's first write)", t.facts_path);
    }
    return {};
  };

  facts::SnapshotMeta published = snap.meta;
  published.output_hashes = plan.hashes;
  std::optional<facts::SnapshotMeta> merged;
  if (bundle->members) {
    if (auto it = bundle->members->find(t.abs); it != bundle->members->end()) {
      merged = WithMemberProvenance(published, it->second);
    }
  }
  const facts::SnapshotMeta& written = merged ? *merged : published;

  // facts.jsonl, then the other files.
  auto write_all = [&]() -> base::Status {
    if (base::Status st = place_facts(); !st) return st;
    auto meta_text = Indented(written);
    if (!meta_text.ok()) return base::Error::wrap("marshaling meta", meta_text.error());
    auto receipt_text = Indented(written.Receipt());
    if (!receipt_text.ok()) return base::Error::wrap("marshaling receipt", receipt_text.error());
    if (snap.artifacts) {
      for (const facts::Artifact& a : *snap.artifacts) {
        const std::string p = base::path::join(t.out, a.name);
        if (base::Status st = base::write_file_atomic(p, a.content, 0644); !st) {
          return base::Error::wrap(fmt::format("writing {}", a.name), st.error());
        }
        base::logf("[engine] wrote {} ({} bytes)", p, a.content.size());
      }
    }
    const std::string insights_path = base::path::join(t.out, "insights.json");
    if (base::Status st = base::write_file_atomic(insights_path, plan.insights, 0644); !st) {
      return base::Error::wrap("writing insights.json", st.error());
    }
    base::logf("[engine] wrote {} ({} bytes)", insights_path, plan.insights.size());
    const std::string meta_path = base::path::join(t.out, "snapshot.meta.json");
    if (base::Status st = base::write_file_atomic(meta_path, *meta_text, 0644); !st) {
      return base::Error::wrap("writing snapshot.meta.json", st.error());
    }
    base::logf("[engine] wrote {} ({} bytes)", meta_path, meta_text->size());
    const std::string receipt_path = base::path::join(t.out, "receipt.json");
    if (base::Status st = base::write_file_atomic(receipt_path, *receipt_text, 0644); !st) {
      return base::Error::wrap("writing receipt.json", st.error());
    }
    base::logf("[engine] wrote {} ({} bytes)", receipt_path, receipt_text->size());
    // The files a later run with the same inputs may serve again, now that
    // they are all written; a union's are never served so.
    if (!bundle->inputs_key.empty() && plan.targets.size() == 1 && target == plan.renamer && plan.facts_order &&
        !plan.facts_order->empty() && t.abs == snap.meta.repo_path) {
      const ReuseRecord record{bundle->inputs_key,           LabelDigest(snap.meta.repo_label),
                               plan.hashes.at("facts.jsonl"), plan.hashes.at("insights.json"),
                               SHA256Prefixed(*meta_text),   *plan.facts_order};
      if (base::Status st = WriteReuseRecord(CachePath(t.abs), record); !st) {
        base::logf("[engine] could not record the snapshot for the next run; it extracts again: {}", st.error());
      }
    }

    // The served snapshot now carries the output hashes; a bundle published
    // meanwhile is newer and stays.
    auto next_snap = std::make_shared<facts::Snapshot>(snap);
    next_snap->meta = published;
    auto next = std::make_shared<SnapshotBundle>(*bundle);
    next->snapshot = std::move(next_snap);
    PublishIfCurrent(bundle, std::move(next));
    return {};
  };

  base::Status status;
  if (!record_snapshot_) {
    status = write_all();
  } else {
    // The history revision is worked out beside the files and stored only
    // once they are all written. With the lines in hand it starts at once,
    // beside facts.jsonl's flush; otherwise it reads the file back once
    // it is in place, and is not worked out when it could not be placed.
    struct Settle {
      std::promise<bool> promise;
      bool ok = false;
      void Set() { promise.set_value(std::exchange(ok, false)); }
    };
    Settle placed, written_all;
    std::shared_future<bool> facts_in_place = placed.promise.get_future().share();
    std::shared_future<bool> outcome = written_all.promise.get_future().share();
    parallel::ForEachTask(2, [&](size_t lane) {
      if (lane == 0) {
        struct SettleBoth {
          Settle& placed;
          Settle& written_all;
          bool& facts_placed;
          ~SettleBoth() {
            placed.ok = facts_placed;
            placed.Set();
            written_all.Set();
          }
        } settle{placed, written_all, facts_placed};
        status = write_all();
        written_all.ok = status.ok();
        return;
      }
      if (!plan.facts_lines && !facts_in_place.get()) return;
      SnapshotRecord rec;
      rec.repo_path = t.repo_path;
      rec.meta = written;
      rec.snapshot = bundle->snapshot;
      rec.facts_path = t.facts_path;
      rec.facts_lines = plan.facts_lines;
      rec.previous_dir = base::path::join(t.out, "previous");
      rec.parents = [p = rec.repo_path] { return GitParents(p); };
      // The recorder asks for the states while it records, within this
      // call, so git_ahead outlives every use.
      rec.repos = [bundle, output_dir = cfg_->output.dir, git_ahead] {
        std::vector<std::string> labels, paths;
        if (bundle->repo_paths) {
          for (const auto& [label, path] : *bundle->repo_paths) {
            labels.push_back(label);
            paths.push_back(path);
          }
        }
        return RepoStates(labels, paths, output_dir, git_ahead);
      };
      rec.proceed = [outcome] { return outcome.get(); };
      record_snapshot_(rec);
    });
  }
  if (!status) return status;

  if (base::Status st = WriteSessionMark(t.out, "run.json"); !st) {
    base::logf("[engine] warning: could not record the run's session: {}", st.error());
  }
  return {};
}

std::vector<base::Status> Engine::WriteArtifactsOf(const std::vector<std::string>& repo_paths,
                                                   const PendingGitStates* git_ahead) {
  std::vector<base::Status> results(repo_paths.size());
  auto fail = [&results](const std::vector<size_t>& which, const base::Error& e) {
    for (size_t i : which) results[i] = e;
    return results;
  };
  std::vector<size_t> all(repo_paths.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;

  OutputPlan plan;
  plan.bundle = Current();
  if (!plan.bundle->snapshot) return fail(all, base::Error("no snapshot generated"));
  const facts::Snapshot& snap = *plan.bundle->snapshot;
  const std::shared_ptr<facts::Store>& store = plan.bundle->store;

  // What every directory gets: nothing is written before it is all known.
  if (snap.artifacts) {
    for (const facts::Artifact& a : *snap.artifacts) {
      if (!IsPlainFileName(a.name)) {
        return fail(all, base::Error::wrap(fmt::format("writing {}", a.name),
                                           base::Error("artifact name is not a plain file name")));
      }
      plan.hashes[a.name] = SHA256Prefixed(a.content);
    }
  }
  auto insights = store->MarshalInsights(snap.insights);
  if (!insights.ok()) return fail(all, base::Error::wrap("marshaling insights", insights.error()));
  plan.insights = std::move(*insights);
  plan.hashes["insights.json"] = SHA256Prefixed(plan.insights);

  plan.targets.resize(repo_paths.size());
  std::vector<size_t> live;  // the targets whose directory is ready
  for (size_t i = 0; i < repo_paths.size(); ++i) {
    results[i] = EnterOutputDir(repo_paths[i], plan.targets[i]);
    if (results[i]) live.push_back(i);
  }
  if (live.empty()) return results;

  // The publication's store is serialised once: the file the run staged,
  // the file an earlier write of it left in another directory, or else a
  // file serialised now into the first directory; every other directory
  // gets a byte copy and the digest already known.
  TempPath serialised;
  const std::optional<StagedFacts::File> staged = staged_facts_.Find(store);
  const std::shared_ptr<const facts::Store> last_store = last_facts_.store.lock();
  bool written_before = last_store && last_store == store && FileExists(last_facts_.path);
  for (size_t i : live) written_before = written_before && plan.targets[i].facts_path != last_facts_.path;
  std::string digest;
  if (staged) {
    plan.facts_file = staged->temp;
    plan.facts_order = &staged->order;
    if (staged->text && record_snapshot_) plan.facts_lines = LinesOf(staged->text);
    digest = staged->digest;
    for (size_t i : live) {
      if (plan.targets[i].facts_path == staged->dest) plan.renamer = i;
    }
  } else if (written_before) {
    plan.facts_file = last_facts_.path;
    plan.copy_failure = "copying facts.jsonl";
    digest = last_facts_.digest;
  } else {
    serialised.path = TempNameFor(plan.targets[live[0]].facts_path);
    auto d = WriteFactsTemp(*store, serialised.path, kept_facts_text_.Take(store));
    if (!d.ok()) return fail(live, d.error());
    plan.facts_file = serialised.path;
    digest = *d;
    plan.renamer = live[0];
  }
  if (!written_before) plan.first = live[0];
  plan.hashes["facts.jsonl"] = digest;
  struct OpenFile {
    int fd = -1;
    ~OpenFile() {
      if (fd >= 0) ::close(fd);
    }
  } source;
  if (live.size() > 1 || plan.renamer != live[0]) {
    do {
      source.fd = ::open(plan.facts_file.c_str(), O_RDONLY | O_CLOEXEC);
    } while (source.fd < 0 && errno == EINTR);
    if (source.fd < 0) {
      return fail(live, base::Error::wrap(plan.copy_failure, base::Error::from_errno("open", plan.facts_file, errno)));
    }
    plan.facts_fd = source.fd;
  }

  // Every directory at once.
  std::vector<char> placed(repo_paths.size(), 0);
  parallel::ForEachTask(live.size(), [&](size_t k) {
    bool facts_placed = false;
    results[live[k]] = WriteOutputDir(plan, live[k], git_ahead, facts_placed);
    placed[live[k]] = facts_placed;
  });

  if (plan.renamer != OutputPlan::kNone && placed[plan.renamer]) {
    if (staged) staged_facts_.Taken();
    serialised.path.clear();
  }
  if (plan.first != OutputPlan::kNone && placed[plan.first]) {
    last_facts_ = LastFactsWrite{store, plan.targets[plan.first].facts_path, digest};
  }
  return results;
}

base::Status Engine::WriteArtifacts(std::string_view repo_path, const PendingGitStates* git_ahead) {
  return WriteArtifactsOf({std::string(repo_path)}, git_ahead).front();
}

base::Result<std::string> Engine::GetArtifact(std::string_view name) const {
  const std::shared_ptr<const SnapshotBundle> bundle = Current();
  if (!bundle->snapshot) return base::Error("no snapshot generated");
  const facts::Snapshot& snap = *bundle->snapshot;
  if (name == "facts.jsonl") {
    std::string out;
    base::StringSink sink(out);
    if (base::Status st = bundle->store->WriteJSONL(sink, parallel::Parallelism()); !st) return st.error();
    return out;
  }
  if (name == "receipt.json") return Indented(snap.meta.Receipt());
  if (name == "insights.json") return bundle->store->MarshalInsights(snap.insights);
  if (name == "snapshot.meta.json") return Indented(snap.meta);
  if (snap.artifacts) {
    for (const facts::Artifact& a : *snap.artifacts) {
      if (a.name == name) return a.content;
    }
  }
  return base::Error(fmt::format("artifact {} not found", base::quote(name)));
}

base::Status Engine::SetBaseline(std::string_view repo_path) {
  if (base::Status st = CheckOutputDir(repo_path); !st) return st;
  const std::string out = OutputDir(repo_path);
  if (base::Status st = StatPath(base::path::join(out, "facts.jsonl")); !st) {
    return base::Error::wrap("no snapshot to pin as baseline (run generate_snapshot first)", st.error());
  }
  const std::string baseline = base::path::join(out, "baseline");
  if (base::Status st = CopyArtifacts(out, baseline); !st) return st;
  return WriteSessionMark(baseline, "pin.json");
}

}  // namespace tarvo::engine
