// The record of what the user had empty before an install filled it: the
// directories, so that an uninstall removes only directories the install
// made, and the empty objects and lists of the user's JSON files, so that
// an uninstall that empties one again leaves it standing.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "pkg/install/files.h"

namespace tarvo::install {
namespace {

using nlohmann::json;

// The names in a directory, without "." and ".."; nullopt when it cannot
// be listed (missing, not a directory, unreadable).
std::optional<std::vector<std::string>> entriesOf(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> out;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") out.emplace_back(name);
  }
  ::closedir(d);
  return out;
}

bool isEmptyDirectory(const std::string& dir) {
  auto entries = entriesOf(dir);
  return entries && entries->empty();
}

// A record line of a JSON member: the file relative to the root, the
// member's pointer and "{}" or "[]", separated by tabs.
constexpr char kFieldSeparator = '\t';

std::string memberLine(std::string_view rel_file, const std::string& pointer, bool is_object) {
  return fmt::format("{}{}{}{}{}", rel_file, kFieldSeparator, pointer, kFieldSeparator, is_object ? "{}" : "[]");
}

// The members of a document reached through objects alone whose value is
// an empty object or list, as (pointer, is object).
void emptyMembers(const json& v, const json::json_pointer& pointer,
                  std::vector<std::pair<std::string, bool>>& out) {
  for (auto it = v.begin(); it != v.end(); ++it) {
    const json::json_pointer at = pointer / it.key();
    if ((it->is_object() || it->is_array()) && it->empty()) {
      out.emplace_back(at.to_string(), it->is_object());
    } else if (it->is_object()) {
      emptyMembers(*it, at, out);
    }
  }
}

// The keys of a pointer, outermost first.
std::vector<std::string> keysOf(json::json_pointer p) {
  std::vector<std::string> keys;
  for (; !p.empty(); p.pop_back()) keys.insert(keys.begin(), p.back());
  return keys;
}

// The value at a path of object members; null when one is missing or a
// value on the way is not an object.
const json* memberAt(const json& doc, const std::vector<std::string>& keys) {
  const json* at = &doc;
  for (const std::string& key : keys) {
    if (!at->is_object()) return nullptr;
    auto it = at->find(key);
    if (it == at->end()) return nullptr;
    at = &*it;
  }
  return at;
}

// Puts an empty object or list at the path, making the missing objects on
// the way; nothing when a value on the way is not an object.
void putBack(json& doc, const std::vector<std::string>& keys, bool is_object) {
  json* at = &doc;
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    if (!at->is_object()) return;
    if (!at->contains(keys[i])) (*at)[keys[i]] = json::object();
    at = &(*at)[keys[i]];
  }
  if (!at->is_object()) return;
  (*at)[keys.back()] = is_object ? json::object() : json::array();
}

}  // namespace

bool Files::insideRoot(const std::string& dir) const {
  auto rel = base::path::rel(base::path::clean(root_), base::path::clean(dir));
  return rel && *rel != "." && *rel != ".." && !rel->starts_with("../");
}

void Files::noteEmptyParents(const std::string& file) const {
  for (std::string dir = base::path::dir(base::path::clean(file)); insideRoot(dir); dir = base::path::dir(dir)) {
    if (isEmptyDirectory(dir)) found_.insert(dir);
  }
}

const Files::Record& Files::record() const {
  if (!record_) {
    record_.emplace();
    if (auto text = base::read_file(base::path::join(root_, kKeptDirsFile))) {
      std::string_view rest = *text;
      while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        // Only paths strictly below the root count, whatever the file says.
        if (!line.empty() && !base::path::is_abs(line) && !line.starts_with("..")) {
          if (line.find(kFieldSeparator) != std::string_view::npos) {
            record_->members.emplace(line);
          } else {
            record_->dirs.insert(base::path::join(root_, line));
          }
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
      }
    }
  }
  return *record_;
}

bool Files::keptDir(const std::string& dir) const { return found_.contains(dir) || record().dirs.contains(dir); }

void Files::keepMembers(const std::string& path, const json& before, json& after) const {
  auto rel = base::path::rel(base::path::clean(root_), base::path::clean(path));
  if (!rel) return;
  const std::string prefix = *rel + kFieldSeparator;
  // What the record holds for this file: put back what this edit took away
  // empty, and forget what stands empty again.
  for (const std::string& line : record().members) {
    if (!line.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(line).substr(prefix.size());
    const size_t sep = rest.find(kFieldSeparator);
    if (sep == std::string_view::npos) continue;
    const bool is_object = rest.substr(sep + 1) == "{}";
    std::vector<std::string> keys;
    try {
      keys = keysOf(json::json_pointer(std::string(rest.substr(0, sep))));
    } catch (const json::exception&) {
      continue;
    }
    if (keys.empty()) continue;
    if (memberAt(before, keys) != nullptr && memberAt(after, keys) == nullptr) putBack(after, keys, is_object);
    const json* now = memberAt(after, keys);
    if (now == nullptr || ((now->is_object() || now->is_array()) && now->empty())) done_members_.insert(line);
  }
  // What the user had empty and this edit fills.
  std::vector<std::pair<std::string, bool>> empties;
  emptyMembers(before, json::json_pointer(), empties);
  for (const auto& [pointer, is_object] : empties) {
    const json* now = memberAt(after, keysOf(json::json_pointer(pointer)));
    if (now != nullptr && now->is_object() == is_object && now->is_array() != is_object && !now->empty()) {
      found_members_.insert(memberLine(*rel, pointer, is_object));
    }
  }
}

bool Files::bare(const std::string& dir, const std::set<std::string>& kept) const {
  auto entries = entriesOf(dir);
  if (!entries) return false;
  const std::string record_file = base::path::join(root_, kKeptDirsFile);
  for (const std::string& name : *entries) {
    const std::string at = base::path::join(dir, name);
    if (at == record_file) continue;
    if (!kept.contains(at) || !bare(at, kept)) return false;
  }
  return true;
}

base::Status Files::SaveKeptRecord(bool forget_all) const {
  if (dry_run_) return {};
  const std::string record_file = base::path::join(root_, kKeptDirsFile);
  const bool had_record = base::read_file(record_file).ok();
  // The record's own directory may be one of the user's empty ones too.
  if (!had_record) noteEmptyParents(record_file);
  std::set<std::string> dirs = record().dirs;
  dirs.insert(found_.begin(), found_.end());
  const std::set<std::string> kept = dirs;
  std::set<std::string> members = record().members;
  members.insert(found_members_.begin(), found_members_.end());
  for (const std::string& line : done_members_) members.erase(line);
  if (forget_all) {
    dirs.clear();
    members.clear();
  }
  // A directory that holds nothing but the user's other empty ones is as
  // the user had it: nothing of the program's is left for it to guard. The
  // record's own directories are guarded while the record stands.
  const auto holdsRecord = [&](const std::string& dir) { return record_file.starts_with(dir + "/"); };
  std::erase_if(dirs, [&](const std::string& dir) { return !holdsRecord(dir) && bare(dir, kept); });

  if (members.empty() && std::all_of(dirs.begin(), dirs.end(), holdsRecord)) {
    if (had_record && ::unlink(record_file.c_str()) == 0) {
      pruneEmptyDirs(base::path::dir(record_file), root_, [&](const std::string& dir) { return kept.contains(dir); });
    }
    record_.emplace();
    return {};
  }
  std::string text;
  for (const std::string& dir : dirs) {
    auto rel = base::path::rel(root_, dir);
    if (rel && !rel->starts_with("..")) text += *rel + "\n";
  }
  for (const std::string& line : members) text += line + "\n";
  if (auto old = base::read_file(record_file); old && *old == text) return {};
  if (auto st = atomicWrite(record_file, text, 0644); !st) return st.error();
  record_ = Record{std::move(dirs), std::move(members)};
  return {};
}

}  // namespace tarvo::install
