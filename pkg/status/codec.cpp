/*
 * Turns tool counts and timestamps into JSON members and back, lists a directory's JSON files, and
 * opens a document's top-level object. Decoders hand back a status the caller must test, since a
 * failure can come after some output has been filled. Listing and parsing are separate steps, so a
 * caller can go through many files with one parser.
 */
#include "pkg/status/codec.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "internal/base/format.h"
#include "internal/base/path.h"

namespace tarvo::status {

void addCounts(ToolCounts& into, const ToolCounts& from) {
  for (const auto& [tool, n] : from) into[tool] += n;
}

void writeCounts(base::JsonWriter& w, std::string_view key, const ToolCounts& counts) {
  w.key(key);
  w.begin_object();
  for (const auto& [tool, n] : counts) w.field(tool, n);
  w.end_object();
}

void writeCountsOmitEmpty(base::JsonWriter& w, std::string_view key, const ToolCounts& counts) {
  if (!counts.empty()) writeCounts(w, key, counts);
}

void writeTimestamp(base::JsonWriter& w, std::string_view key, const Timestamp& t) {
  w.field(key, FormatTimestamp(t));
}

base::Status decodeCounts(simdjson::dom::element e, std::string_view field, ToolCounts& out) {
  out.clear();
  if (e.is_null()) return {};
  simdjson::dom::object obj;
  if (e.get(obj)) return base::json_type_error(e, field, "map");
  for (auto [tool, value] : obj) {
    int64_t n = 0;
    // One bad value ends the decode, and the entries stored before it stay in out.
    if (base::Status st = base::decode_field(value, field, n); !st) return st;
    out[std::string(tool)] = n;
  }
  return {};
}

base::Status decodeTimestamp(simdjson::dom::element e, std::string_view field, Timestamp& out) {
  if (e.is_null()) return {};
  std::string_view text;
  if (e.get(text)) return base::json_type_error(e, field, "time");
  auto t = ParseTimestamp(text);
  if (!t) {
    return base::Error("parsing time " + base::quote(text) + " as RFC 3339 in field " + std::string(field));
  }
  out = *t;
  return {};
}

base::Result<std::vector<std::string>> jsonFilesIn(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::Error::from_errno("open", dir, errno);
  std::vector<std::string> paths;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (base::path::ext(name) != ".json") continue;
    std::string path = base::path::join(dir, name);
    bool regular = e->d_type == DT_REG;
    // Some filesystems do not report an entry's type, so it is looked up. lstat does not follow
    // links, which keeps a symbolic link out here just as its own type does above.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) paths.push_back(std::move(path));
  }
  ::closedir(d);
  // readdir promises no order.
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The object returned is a view, so the parsed document behind it must outlive its use.
base::Result<simdjson::dom::object> topObject(base::JsonDocParser& parser, std::string_view text) {
  auto doc = parser.parse(text);
  if (!doc.ok()) return doc.error();
  simdjson::dom::object obj;
  if (doc->get(obj)) return base::Error("json: cannot unmarshal " + base::json_describe(*doc) + " into an object");
  return obj;
}

}  // namespace tarvo::status
