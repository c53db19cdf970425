// The usage file: its record, its JSON and where it lives.
#include <string>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/base/utf8.h"
#include "pkg/status/codec.h"
#include "pkg/status/tracker.h"

namespace tarvo::status {
namespace {

// Part of the file naming scheme: another length would give every repository a new file name, and
// totals under the old name would no longer be found.
constexpr size_t kUsageKeyHexDigits = 8;

bool keptInKey(char32_t r) {
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '.' || r == '_' ||
         r == '-';
}

}  // namespace

// Walks the object once, so keys may come in any order. An absent key leaves the field at its
// default, which is why a file holding nothing but tool_counts is a valid record.
base::Result<StatusInfo> decodeStatus(base::JsonDocParser& parser, std::string_view text) {
  auto obj = topObject(parser, text);
  if (!obj) return obj.error();
  StatusInfo info;
  for (auto [key, value] : *obj) {
    // Stays at its default for an unknown key, and that default counts as success, so the key is
    // skipped.
    base::Status st;
    if (key == "pid") {
      st = base::decode_field(value, key, info.pid);
    } else if (key == "start_time") {
      st = decodeTimestamp(value, key, info.start_time);
    } else if (key == "tracking_since") {
      st = decodeTimestamp(value, key, info.tracking_since);
    } else if (key == "repo_path") {
      st = base::decode_field(value, key, info.repo_path);
    } else if (key == "tool_counts") {
      st = decodeCounts(value, key, info.tool_counts);
    } else if (key == "session_counts") {
      st = decodeCounts(value, key, info.session_counts);
    } else if (key == "tokens_saved") {
      st = decodeCounts(value, key, info.tokens_saved);
    } else if (key == "session_tokens") {
      st = decodeCounts(value, key, info.session_tokens);
    } else if (key == "beyond_context") {
      st = base::decode_field(value, key, info.beyond_context);
    } else if (key == "corpus_tokens") {
      st = base::decode_field(value, key, info.corpus_tokens);
    } else if (key == "dashboard_port") {
      st = base::decode_field(value, key, info.dashboard_port);
    }
    if (!st) return st.error();
  }
  return info;
}

// The pid, both timestamps, repo_path and tool_counts are written even when empty. The other
// fields are left out when empty, zero or false and decode back to the same defaults.
std::string EncodeStatus(const StatusInfo& info) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  w.begin_object();
  w.field("pid", info.pid);
  writeTimestamp(w, "start_time", info.start_time);
  writeTimestamp(w, "tracking_since", info.tracking_since);
  w.field("repo_path", info.repo_path);
  writeCounts(w, "tool_counts", info.tool_counts);
  writeCountsOmitEmpty(w, "session_counts", info.session_counts);
  writeCountsOmitEmpty(w, "tokens_saved", info.tokens_saved);
  writeCountsOmitEmpty(w, "session_tokens", info.session_tokens);
  w.field_omitempty("beyond_context", info.beyond_context);
  w.field_omitempty("corpus_tokens", info.corpus_tokens);
  w.field_omitempty("dashboard_port", info.dashboard_port);
  w.end_object();
  return out;
}

base::Result<StatusInfo> DecodeStatus(std::string_view text) {
  base::JsonDocParser parser;
  return decodeStatus(parser, text);
}

// A read error is passed on unchanged, while a decoding error gets the path put in front. Whether
// the writer is alive is worked out at the time of reading and is not stored in the file.
base::Result<StatusRead> ReadStatus(const std::string& path) {
  auto text = base::read_file(path);
  if (!text) return text.error();
  base::JsonDocParser parser;
  auto info = decodeStatus(parser, *text);
  if (!info) return base::Error::wrap("parsing " + path, info.error());
  StatusRead read;
  read.alive = ProcessAlive(info->pid);
  read.info = std::move(*info);
  return read;
}

base::Result<std::string> usageDir() {
  auto home = base::home_dir();
  if (!home) return home.error();
  return base::path::join(*home, ".tarvo", "usage");
}

// For "/src/my repo" the name part is "my_repo", followed by a hyphen and the start of the hash.
std::string usageKey(std::string_view canonical_repo) {
  const std::string name = base::path::base(canonical_repo);
  std::string key;
  // An upper bound: each code point takes at least one byte of the name and adds one character to
  // the key.
  key.reserve(name.size() + 1 + kUsageKeyHexDigits);
  for (std::string_view rest = name; !rest.empty();) {
    const base::DecodedRune r = base::decode_rune(rest);
    // The width test makes sure that the single byte pushed below is the whole code point.
    if (keptInKey(r.rune) && r.width == 1) {
      key.push_back(rest.front());
    } else {
      key.push_back('_');
    }
    // Moves on by the whole code point, so a two-byte letter gives one underscore. The loop ends
    // only because each step takes at least one byte.
    rest.remove_prefix(r.width);
  }
  key.push_back('-');
  // Hashes the full path, not the name, so repositories with the same last element get different
  // keys.
  key.append(base::sha256_hex(canonical_repo).substr(0, kUsageKeyHexDigits));
  return key;
}

// Expects the result of canonicalRepoPath; another spelling of the same directory hashes
// differently and would split its counts over two files.
base::Result<std::string> usagePath(std::string_view canonical_repo) {
  auto dir = usageDir();
  if (!dir) return dir.error();
  return base::path::join(*dir, usageKey(canonical_repo) + ".json");
}

std::string legacyStatusPath(std::string_view canonical_repo) {
  return base::path::join(canonical_repo, ".tarvo", ".tarvo-status.json");
}

// Never fails: each step that does not work out falls back to the best path found so far.
std::string canonicalRepoPath(std::string_view repo) {
  auto abs = base::path::abs(repo);
  if (!abs) return std::string(repo);
  auto real = base::real_path(*abs);
  return real ? std::move(*real) : std::move(*abs);
}

}  // namespace tarvo::status
