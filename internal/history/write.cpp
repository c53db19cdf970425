#include "internal/history/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "internal/base/fs.h"
#include "internal/base/json_writer.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/url.h"
#include "internal/filelock/filelock.h"
#include "internal/history/blobs.h"
#include "internal/history/writing.h"
#include "pkg/history/read.h"
#include "pkg/history/root.h"

namespace tarvo::history {
namespace {

CrashPoint& crashHook() {
  static CrashPoint hook;
  return hook;
}

void writerWarning(std::string_view message) { base::log_line(fmt::format("[history] warning: {}", message)); }

// The log as read under the lock; no log yet is an empty history.
base::Result<std::vector<Entry>> readForWrite(const std::string& root) {
  auto entries = Read(root);
  if (!entries && entries.error().is(kErrNoHistory)) return std::vector<Entry>{};
  return entries;
}

// One log line without its line feed; credentials never reach the log.
base::Result<std::string> encodeLogLine(const Entry& entry) {
  std::string out;
  base::JsonWriter w(out);
  if (entry.Git && base::url::RemoteWithoutSecrets(entry.Git->remote) != entry.Git->remote) {
    Entry scrubbed = entry;
    scrubRemote(scrubbed.Git);
    WriteJSON(w, scrubbed);
  } else {
    WriteJSON(w, entry);
  }
  if (!w.ok()) return base::Error::wrap("encoding history entry", w.error());
  return out;
}

bool sameGitState(const Entry& a, const Entry& b) {
  if (!a.Git || !b.Git) return !a.Git && !b.Git;
  return a.Git->commit == b.Git->commit && a.Git->dirty == b.Git->dirty;
}

bool sameRevision(const Entry* last, const Entry& entry) {
  return last != nullptr && !entry.ID.empty() && last->ID == entry.ID && sameGitState(*last, entry);
}

// The sequence number a torn record shows before its cut, or 0: the writer
// never hands it out again, as a reader may have seen it.
int64_t tornSeq(std::string_view torn) {
  static constexpr std::string_view kKey = "\"seq\":";
  const size_t at = torn.find(kKey);
  if (at == std::string_view::npos) return 0;
  int64_t seq = 0;
  for (size_t i = at + kKey.size(); i < torn.size() && torn[i] >= '0' && torn[i] <= '9'; ++i) {
    if (seq > (INT64_MAX - 9) / 10) return 0;
    seq = seq * 10 + (torn[i] - '0');
  }
  return seq;
}

int64_t nextSeq(const std::vector<Entry>& entries, std::string_view torn) {
  int64_t highest = tornSeq(torn);
  for (const Entry& e : entries) highest = std::max(highest, e.Seq);
  return highest + 1;
}

// Keeps keep - 1 working revisions of the new entry's base commit, so that
// with it there are keep. Committed revisions are never evicted.
bool evictWorking(std::vector<Entry>& entries, const Entry& entry, int64_t keep) {
  if (keep < 0 || !entry.Working()) return false;
  const std::string base = entry.Commit();
  auto sameBase = [&](const Entry& e) { return e.Working() && e.Commit() == base; };
  const int64_t count = std::count_if(entries.begin(), entries.end(), sameBase);
  if (count < keep) return false;
  const int64_t excess = count - (keep - 1);
  int64_t evicted = 0;
  std::erase_if(entries, [&](const Entry& e) {
    if (evicted >= excess || !sameBase(e)) return false;
    evicted++;
    return true;
  });
  return true;
}

bool capRevisions(std::vector<Entry>& entries, int64_t keep) {
  if (keep < 0 || static_cast<int64_t>(entries.size()) < keep) return false;
  const auto drop = static_cast<std::ptrdiff_t>(entries.size()) - std::max<std::ptrdiff_t>(keep - 1, 0);
  entries.erase(entries.begin(), entries.begin() + drop);
  return true;
}

// The line an interrupted append left at the end of the log without its
// line feed ("" when the log ends whole): a line written after it would
// merge into a malformed one, so the log is rewritten without it.
base::Result<std::string> tornTail(const std::string& log_path) {
  auto bytes = base::read_regular_file(log_path, kLogLimit);
  if (!bytes) {
    if (bytes.error().is(base::ErrorKind::NotFound)) return std::string();
    return bytes.error();
  }
  if (bytes->empty() || bytes->back() == '\n') return std::string();
  const size_t nl = bytes->rfind('\n');
  return bytes->substr(nl == std::string::npos ? 0 : nl + 1);
}

base::Status writeLogBytes(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t n = ::write(fd, line.data(), line.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::from_errno("write", errno);
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Readers rely on the line arriving in one write: they see it whole or
// not at all, or a partial tail they skip.
base::Status appendLine(const std::string& log_path, const std::string& line) {
  // A link in the log's place is not followed and a FIFO not waited on.
  const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    return base::Error::wrap(fmt::format("opening {}", log_path), base::Error::from_errno("open", log_path, errno));
  }
  base::Status written;
  if (crashHook()) {
    const std::string_view whole = line;
    written = writeLogBytes(fd, whole.substr(0, whole.size() / 2));
    if (written) crashPoint("log line half written");
    if (written) written = writeLogBytes(fd, whole.substr(whole.size() / 2));
  } else {
    written = writeLogBytes(fd, line);
  }
  if (!written) {
    ::close(fd);
    return base::Error::wrap(fmt::format("appending to {}", log_path), written.error());
  }
  if (::close(fd) != 0) {
    return base::Error::wrap(fmt::format("closing {}", log_path), base::Error::from_errno("close", log_path, errno));
  }
  return {};
}

base::Status storeEntry(const std::string& log_path, const std::vector<Entry>& kept, bool rewrite_log,
                        const Entry& entry) {
  if (rewrite_log) {
    std::vector<Entry> all = kept;
    all.push_back(entry);
    return rewrite(log_path, all);
  }
  auto line = encodeLogLine(entry);
  if (!line) return line.error();
  line->push_back('\n');
  return appendLine(log_path, *line);
}

}  // namespace

base::Result<filelock::Lock> lockLog(const std::string& log_path) {
  auto lock = filelock::Acquire(log_path);
  if (!lock) return base::Error::wrap(fmt::format("locking {}", log_path), lock.error());
  return std::move(*lock);
}

base::Result<bool> Append(const std::string& root, Entry entry, const Options& opts,
                          const std::optional<Contents>& contents, int64_t blob_keep) {
  if (auto s = base::make_dirs(root, 0755); !s) {
    return base::Error::wrap(fmt::format("creating history dir {}", root), s.error());
  }
  const std::string log_path = LogPath(root);
  auto lock = lockLog(log_path);
  if (!lock) return lock.error();

  auto entries = readForWrite(root);
  if (!entries) return entries.error();
  auto torn = tornTail(log_path);
  if (!torn) return base::Error::wrap(fmt::format("reading {}", log_path), torn.error());

  if (auto s = stampFormat(root); !s) {
    writerWarning(fmt::format("could not stamp the format marker: {}", s.error()));
  }
  if (sameRevision(Last(*entries), entry)) return false;

  entry.Seq = nextSeq(*entries, *torn);
  entry.Blob.reset();
  scrubRemote(entry.Git);
  if (contents) {
    auto blob = writeBlob(root, *entries, blob_keep, entry, *contents);
    if (blob) {
      entry.Blob = *blob;
    } else {
      writerWarning(
          fmt::format("could not store the contents of revision {}: {}", entry.Short(), blob.error()));
    }
  }

  const bool evicted = evictWorking(*entries, entry, opts.workingKeep());
  const bool capped = capRevisions(*entries, opts.revisionKeep());
  if (auto s = storeEntry(log_path, *entries, evicted || capped || !torn->empty(), entry); !s) return s.error();
  return true;
}

base::Result<bool> EndsWith(const std::string& root, const Entry& entry) {
  const std::string log_path = LogPath(root);
  struct stat st{};
  if (::stat(log_path.c_str(), &st) != 0) return false;
  auto lock = lockLog(log_path);
  if (!lock) return lock.error();
  auto entries = readForWrite(root);
  if (!entries) return entries.error();
  if (!sameRevision(Last(*entries), entry)) return false;
  // What Append does before it finds the repeat.
  if (auto s = stampFormat(root); !s) {
    writerWarning(fmt::format("could not stamp the format marker: {}", s.error()));
  }
  return true;
}

base::Status RewriteSummary(const std::string& root, std::string_view id, int64_t seq, const Summary& summary) {
  // Without a root there is no log to lock, and nothing recorded.
  struct stat st{};
  if (::stat(root.c_str(), &st) != 0 && errno == ENOENT) return kErrNoHistory;
  const std::string log_path = LogPath(root);
  auto lock = lockLog(log_path);
  if (!lock) return lock.error();
  auto entries = Read(root);
  if (!entries) return entries.error();
  auto it = std::find_if(entries->begin(), entries->end(),
                         [&](const Entry& e) { return e.ID == id && e.Seq == seq; });
  if (it == entries->end()) return base::Error(fmt::format("no revision {} (seq {}) to rewrite", ShortID(id), seq));
  it->Summary = summary;
  return rewrite(log_path, *entries);
}

base::Status stampFormat(const std::string& root) {
  const std::string path = FormatPath(root);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) return {};
  // A marker that a crash left empty would read as an unknown format and
  // refuse the store, so it appears whole by a rename too.
  static constexpr StageMessages kFormatMessages{
      .staging = "staging format marker in {}",
      .writing = "writing format marker",
      .closing = "closing format marker",
      .publishing = "publishing format marker",
  };
  return stageFile(root, ".tmp-log-", path, fmt::format("{}\n", kStoreFormat), 0644, kFormatMessages, "");
}

base::Status rewrite(const std::string& log_path, const std::vector<Entry>& entries) {
  std::string bytes;
  for (const Entry& e : entries) {
    auto line = encodeLogLine(e);
    if (!line) return line.error();
    bytes.append(*line).push_back('\n');
  }
  static constexpr StageMessages kRewriteMessages{
      .staging = "staging history rewrite in {}",
      .writing = "writing history rewrite",
      .closing = "closing history rewrite",
      .publishing = "publishing history rewrite",
  };
  return stageFile(base::path::dir(log_path), ".tmp-log-", log_path, bytes, 0600, kRewriteMessages,
                   "rewrite staged");
}

void setCrashPointForTesting(CrashPoint hook) { crashHook() = std::move(hook); }

void crashPoint(std::string_view point) {
  if (const CrashPoint& hook = crashHook()) hook(point);
}

}  // namespace tarvo::history
