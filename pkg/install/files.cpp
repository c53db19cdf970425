/*
 * Creates, edits and removes the files an install run touches, and reports each outcome as
 * created, updated, unchanged, removed or skipped. The operations that change a file resolve its
 * path with place(), stop when that gives a reason to skip, look at what is there, and touch the
 * disk just when something must change and the run is not dry. Target files are written through
 * Files::write, which notes empty parents before atomicWrite fills them, and deleted through
 * Files::remove, which prunes emptied directories. JSON documents are compared by their compact
 * encoding, so layout alone never counts as a change.
 */
#include "pkg/install/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "internal/base/json_text.h"
#include "internal/base/json_writer.h"
#include "internal/base/path.h"
#include "pkg/install/json_edit.h"

namespace tarvo::install {
namespace {

using nlohmann::json;

// Files the program creates; a file it rewrites keeps the mode it had, so a
// user's owner-only settings (which can carry secrets) stay owner-only.
constexpr mode_t kNewFileMode = 0644;

// The result carries the path the caller named, even when the operation acted on the file a link
// there leads to.
Result resultOf(const std::string& path, std::string_view action, std::string reason = "") {
  return Result{path, std::string(action), std::move(reason)};
}

bool isMissing(const base::Error& e) { return e.is(base::ErrorKind::NotFound); }

// The read of a placed file: its text, or missing, or an error.
struct FileText {
  bool exists = false;
  std::string text;
};
// A missing file is an ordinary outcome with exists false, which lets callers tell it from a file
// of zero bytes; other read failures become errors.
base::Result<FileText> readPlaced(const std::string& path, const std::string& file) {
  auto text = base::read_file(file);
  if (text) return FileText{true, std::move(*text)};
  if (isMissing(text.error())) return FileText{};
  return base::Error::wrap(fmt::format("reading {}", path), text.error());
}

std::string_view trimTrailingNewlines(std::string_view s) {
  while (!s.empty() && s.back() == '\n') s.remove_suffix(1);
  return s;
}

std::string_view trimLeadingNewlines(std::string_view s) {
  while (!s.empty() && s.front() == '\n') s.remove_prefix(1);
  return s;
}

bool onlyWhiteSpace(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// The step of the atomic write that failed, named as the user reads it.
std::string_view writeStep(const base::Error& e) {
  // The match is on how the message starts, so these prefixes must stay in step with the wording
  // of write_file_atomic's errors. A message starting with "rename" makes atomicWrite report
  // "publishing <path>"; an unknown one falls back to "writing".
  const std::string& m = e.message();
  if (m.starts_with("createtemp")) return "staging";
  if (m.starts_with("write")) return "writing";
  if (m.starts_with("sync") || m.starts_with("close")) return "closing";
  if (m.starts_with("chmod")) return "setting mode on";
  if (m.starts_with("rename")) return "publishing";
  return "writing";
}

// Recurses once per nesting level and checks no errors on the way; encodeJSON asks the writer for
// them after the walk.
void writeValue(base::JsonWriter& w, const json& v) {
  switch (v.type()) {
    case json::value_t::object:
      w.begin_object();
      // The library's default object is a sorted map, so members come out in key order whatever
      // order the file had, and two documents that differ just in member order encode alike.
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        writeValue(w, *it);
      }
      w.end_object();
      break;
    case json::value_t::array:
      w.begin_array();
      for (const auto& e : v) writeValue(w, e);
      w.end_array();
      break;
    case json::value_t::string:
      w.string(v.get_ref<const std::string&>());
      break;
    case json::value_t::boolean:
      w.boolean(v.get<bool>());
      break;
    // Integers stay in 64-bit form instead of passing through double, which would turn
    // 9007199254740993 into 9007199254740992.
    case json::value_t::number_integer:
      w.integer(v.get<int64_t>());
      break;
    case json::value_t::number_unsigned:
      w.unsigned_integer(v.get<uint64_t>());
      break;
    case json::value_t::number_float:
      w.number(v.get<double>());
      break;
    default:
      w.null();
      break;
  }
}

// The nesting a settings file may have: the walks of the document recurse,
// and no client's file comes near it.
constexpr int kMaxJSONNesting = 1000;

// The user's text with the change applied in place; should the edit ever
// not read back as the changed document, the document written whole, so
// the file is right even where its layout could not be kept.
base::Result<std::string> editedJSON(std::string_view text, const json& original, const json& changed) {
  auto edited = editJSONInPlace(text, original, changed);
  if (edited) {
    std::string why;
    // The reread text is compared by value, since its bytes keep the user's spacing. A reason left
    // in why is dropped: a failed reread merely selects the whole rewrite below.
    if (auto reread = parseJSONObject(*edited, &why); reread && sameJSON(*reread, changed)) return edited;
  }
  return encodeJSON(changed, true);
}

}  // namespace

// The depth is measured on the raw text before parsing, so no deeper document ever reaches the
// recursive walks. The why pointer must not be null, as each failure writes through it.
std::optional<json> parseJSONObject(std::string_view text, std::string* why) {
  if (base::json_nests_deeper_than(text, kMaxJSONNesting)) {
    *why = fmt::format("nested deeper than {} levels", kMaxJSONNesting);
    return std::nullopt;
  }
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    *why = base::json_library_message(e.what());
    return std::nullopt;
  }
  if (!doc.is_object()) {
    *why = fmt::format("the top level is {}, not an object", doc.is_null() ? "null" : doc.type_name());
    return std::nullopt;
  }
  return doc;
}

base::Result<std::string> encodeJSON(const json& doc, bool indented) {
  std::string out;
  base::JsonWriter w(out, indented ? base::JsonStyle::Indented : base::JsonStyle::Compact);
  writeValue(w, doc);
  // A failed walk discards the partial text in out, so callers get either a complete document or
  // the error.
  if (!w.ok()) return w.error();
  if (indented) out.push_back('\n');
  return out;
}

// A value that cannot be encoded equals nothing, not even itself. In editedJSON that leads to the
// whole rewrite, whose encodeJSON call then reports the error.
bool sameJSON(const json& a, const json& b) {
  auto ea = encodeJSON(a, false);
  auto eb = encodeJSON(b, false);
  return ea && eb && *ea == *eb;
}

base::Status atomicWrite(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string dir = base::path::dir(path);
  if (auto made = base::make_dirs(dir, 0755); !made) return base::Error::wrap(fmt::format("creating {}", dir), made.error());
  if (auto st = base::write_file_atomic(path, bytes, mode); !st) {
    return base::Error::wrap(fmt::format("{} {}", writeStep(st.error()), path), st.error());
  }
  return {};
}

// Climbs one parent at a time: from /r/a/b with stop /r it tries /r/a/b, then /r/a, and ends. The
// first directory that cannot be removed ends the climb quietly, as pruning is a courtesy and no
// error.
void pruneEmptyDirs(const std::string& dir, const std::string& stop,
                    const std::function<bool(const std::string& dir)>& keep) {
  const std::string end = base::path::clean(stop);
  for (std::string cur = base::path::clean(dir); cur != end;) {
    const std::string parent = base::path::dir(cur);
    // A path that is its own parent, such as the filesystem root, ends the climb when stop was not
    // met on the way.
    if (parent == cur) return;
    // Asked before rmdir, because a kept directory may well be empty and would otherwise be gone.
    if (keep && keep(cur)) return;
    // rmdir refuses a link as well as a directory that still holds anything.
    if (::rmdir(cur.c_str()) != 0) return;
    cur = parent;
  }
}

base::Status Files::write(const std::string& file, std::string_view bytes) const {
  // Must come before the write: once the file is in place its parent is no longer empty and could
  // not be recognised as such.
  noteEmptyParents(file);
  mode_t mode = kNewFileMode;
  // The mask keeps the permission, set-id and sticky bits and drops the file type. When stat
  // fails, as for a new file, the default mode stands.
  if (struct stat st; ::stat(file.c_str(), &st) == 0) mode = st.st_mode & 07777;
  return atomicWrite(file, bytes, mode);
}

base::Status Files::remove(const std::string& path, const std::string& file, const std::string& stop) const {
  // A file that vanished in the meantime counts as removed, and its parents are still pruned.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return base::Error::wrap(fmt::format("removing {}", path), base::Error::from_errno("remove", file, errno));
  }
  pruneEmptyDirs(base::path::dir(path), stop, [this](const std::string& dir) { return keptDir(dir); });
  return {};
}

std::optional<std::string> Files::ReadInside(const std::string& path) const {
  const Placement at = place(path);
  if (!at.skip.empty()) return std::nullopt;
  auto text = base::read_file(at.file);
  if (!text) return std::nullopt;
  return std::move(*text);
}

base::Result<Result> Files::WriteOwned(const std::string& path, std::string_view content) const {
  const Placement at = place(path);
  if (!at.skip.empty()) return resultOf(path, kSkipped, at.skip);
  auto old = readPlaced(path, at.file);
  if (!old) return old.error();
  // The comparison runs in a dry run too, so the reported action is the one a real run would give.
  if (old->exists && old->text == content) return resultOf(path, kUnchanged);
  if (!dry_run_) {
    if (auto st = write(at.file, content); !st) return st.error();
  }
  return resultOf(path, old->exists ? kUpdated : kCreated);
}

base::Result<Result> Files::RemoveOwned(const std::string& path, const std::string& stop) const {
  const Placement at = place(path);
  if (!at.skip.empty()) return resultOf(path, kSkipped, at.skip);
  struct stat st;
  // lstat looks at the entry itself, so a dangling link still counts as present. Just ENOENT means
  // there is nothing to remove; in a real run other failures surface through the unlink in
  // remove().
  if (::lstat(at.file.c_str(), &st) != 0 && errno == ENOENT) return resultOf(path, kUnchanged);
  if (!dry_run_) {
    if (auto removed = remove(path, at.file, stop); !removed) return removed.error();
  }
  return resultOf(path, kRemoved);
}

base::Result<Result> Files::applySection(const std::string& path, const std::string& file, std::string_view old_text,
                                         std::string_view new_text, std::string_view action) const {
  // Equal text skips the write, so a repeated run leaves the file's bytes and times alone.
  if (new_text == old_text) return resultOf(path, kUnchanged);
  if (!dry_run_) {
    if (auto st = write(file, new_text); !st) return st.error();
  }
  return resultOf(path, action);
}

base::Result<Result> Files::UpsertSection(const std::string& path, std::string_view section) const {
  const Placement at = place(path);
  if (!at.skip.empty()) return resultOf(path, kSkipped, at.skip);
  auto old = readPlaced(path, at.file);
  if (!old) return old.error();
  if (!old->exists) {
    if (!dry_run_) {
      if (auto st = write(at.file, std::string(section) + "\n"); !st) return st.error();
    }
    return resultOf(path, kCreated);
  }
  const std::string& text = old->text;
  // Both searches find the first occurrence, so a later pair of markers is left as plain text.
  const size_t begin = text.find(kBeginMarker);
  const size_t end = text.find(kEndMarker);
  std::string next;
  if (begin == std::string::npos && end == std::string::npos) {
    // However many newlines end the text, one empty line separates it from the section: "a\n\n\n"
    // is cut to "a" before "\n\n" is added.
    next = std::string(trimTrailingNewlines(text)) + "\n\n" + std::string(section) + "\n";
  } else if (begin == std::string::npos || end == std::string::npos || end < begin) {
    return resultOf(path, kSkipped,
                    "tarvo's markers are unbalanced or out of order in this file; refusing to guess where its "
                    "section ends — fix or remove them and re-run");
  } else {
    // The old markers are cut out with the old body, so section must bring its own pair; without
    // them the next run would find none and append a second section. Text outside the pair is kept
    // byte for byte.
    next = text.substr(0, begin) + std::string(section) + text.substr(end + kEndMarker.size());
  }
  return applySection(path, at.file, text, next, kUpdated);
}

base::Result<Result> Files::RemoveSection(const std::string& path, const std::string& stop) const {
  const Placement at = place(path);
  if (!at.skip.empty()) return resultOf(path, kSkipped, at.skip);
  auto old = readPlaced(path, at.file);
  if (!old) return old.error();
  if (!old->exists) return resultOf(path, kUnchanged);
  const std::string& text = old->text;
  const size_t begin = text.find(kBeginMarker);
  const size_t end = text.find(kEndMarker);
  // Where the markers do not enclose a section there is nothing certain to cut, so the file stays
  // as it is.
  if (begin == std::string::npos || end == std::string::npos || end < begin) return resultOf(path, kUnchanged);

  // The newlines on both sides of the section are dropped and replaced by one empty line, so
  // "a\n\n", the section and "\n\n\nb\n" become "a\n\nb\n".
  const std::string_view before = trimTrailingNewlines(std::string_view(text).substr(0, begin));
  const std::string_view after = trimLeadingNewlines(std::string_view(text).substr(end + kEndMarker.size()));
  std::string rest;
  if (!after.empty()) {
    rest = std::string(before) + "\n\n" + std::string(after);
  } else if (!before.empty()) {
    rest = std::string(before) + "\n";
  }
  // Spaces and tabs count as blank here, so a file holding nothing else is deleted rather than
  // written back.
  if (!onlyWhiteSpace(rest)) return applySection(path, at.file, text, rest, kUpdated);
  if (!dry_run_) {
    if (auto removed = remove(path, at.file, stop); !removed) return removed.error();
  }
  return resultOf(path, kRemoved);
}

base::Result<Result> Files::MutateJSON(const std::string& path, const std::string& stop,
                                       const Mutation& mutate) const {
  const Placement at = place(path);
  if (!at.skip.empty()) return resultOf(path, kSkipped, at.skip);
  auto old = readPlaced(path, at.file);
  if (!old) return old.error();

  // A missing file starts as an empty object, so mutate has the same kind of document to work on
  // either way.
  json doc = json::object();
  if (old->exists) {
    std::string why;
    auto parsed = parseJSONObject(old->text, &why);
    if (!parsed) {
      const std::string backup = at.file + std::string(kBackupSuffix);
      if (removing_) {
        // Nothing of the program's can be taken out of it; the copy an
        // install saved goes while it still matches the file.
        std::string reason = fmt::format("not valid JSON ({}); left untouched", why);
        // The byte comparison protects a copy that differs from the present file, which may be the
        // last one of some earlier content.
        if (auto copy = base::read_file(backup); copy && *copy == old->text) {
          if (!dry_run_ && ::unlink(backup.c_str()) != 0 && errno != ENOENT) {
            return base::Error::wrap(fmt::format("removing {}", backup),
                                     base::Error::from_errno("remove", backup, errno));
          }
          reason += fmt::format(", and the copy {} removed", base::path::base(backup));
        }
        return resultOf(path, kSkipped, std::move(reason));
      }
      if (!dry_run_) {
        mode_t mode = kNewFileMode;
        // The copy takes the mode of the original, so private settings do not become readable
        // through it.
        if (struct stat st; ::stat(at.file.c_str(), &st) == 0) mode = st.st_mode & 07777;
        // Replaced by a rename, so a link standing at the backup's name is
        // replaced too, never followed.
        (void)base::write_file_atomic(backup, old->text, mode);
      }
      return resultOf(path, kSkipped,
                      fmt::format("not valid JSON ({}); left untouched, copy saved to {}", why,
                                  base::path::base(backup)));
    }
    doc = std::move(*parsed);
  }

  auto before = encodeJSON(doc, false);
  if (!before) return base::Error::wrap(fmt::format("encoding {}", path), before.error());
  // A full copy, since mutate works on doc itself while keepMembers and the in-place edit both
  // need the state before it.
  const json original = doc;
  mutate(doc);
  // Must run before the second encoding: it can put back members that mutate took away, and the
  // comparison and the written text have to include them.
  if (old->exists) keepMembers(path, original, doc);
  auto after = encodeJSON(doc, false);
  if (!after) return base::Error::wrap(fmt::format("encoding {}", path), after.error());

  // An existing "{}" that the mutation leaves alone ends here, so it is not mistaken below for a
  // file that was emptied and deleted.
  if (old->exists && *before == *after) return resultOf(path, kUnchanged);
  if (!old->exists && doc.empty()) return resultOf(path, kUnchanged);
  if (!doc.empty()) {
    // An existing file keeps its layout through the in-place edit; a new one has none to keep and
    // is written indented.
    auto text = old->exists ? editedJSON(old->text, original, doc) : encodeJSON(doc, true);
    if (!text) return base::Error::wrap(fmt::format("encoding {}", path), text.error());
    if (!dry_run_) {
      if (auto st = write(at.file, *text); !st) return st.error();
    }
    return resultOf(path, old->exists ? kUpdated : kCreated);
  }
  // Reached just when an existing file had members and the mutation left none.
  if (!dry_run_) {
    if (auto removed = remove(path, at.file, stop); !removed) return removed.error();
  }
  return resultOf(path, kRemoved);
}

}  // namespace tarvo::install
