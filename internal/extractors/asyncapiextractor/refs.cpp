/*
 * Follows "$ref" references between the mappings of a document and of other files in the
 * repository. resolve walks a chain of references, follow turns one of them into a file and a
 * place in it, load decodes that file once, and jsonPointer finds the place. Results are pointers
 * into the documents held in docs_, so they last no longer than the resolver, and docs_ must not
 * move or drop its entries.
 */
#include "internal/extractors/asyncapiextractor/refs.h"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "internal/base/format.h"
#include "internal/base/path.h"
#include "internal/extractors/asyncapiextractor/decode.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/factpath/factpath.h"

namespace tarvo::asyncapiextractor {
namespace {

// Undoes JSON Pointer escapes in two passes, "~1" before "~0". The order matters: "~01" stands for
// "~1", but with "~0" undone first it would end up as "/". A "~" before any other character stays.
std::string refsUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '~' && i + 1 < s.size() && s[i + 1] == '1') {
      out += '/';
      ++i;
    } else {
      out += s[i];
    }
  }
  std::string done;
  done.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '~' && i + 1 < out.size() && out[i + 1] == '0') {
      done += '~';
      ++i;
    } else {
      done += out[i];
    }
  }
  return done;
}

}  // namespace

// Gives the text of a scalar, so that an unquoted version or id reads like a quoted one. Null,
// booleans, lists and mappings give "", the same as a missing value.
std::string stringValue(const base::Value* v) {
  if (v == nullptr) return {};
  if (const base::Str* s = v->as_string()) return std::string(s->view());
  if (const int64_t* i = v->as_int()) return std::to_string(*i);
  if (const double* f = v->as_float()) {
    std::string out = base::format_float_plain(*f);
    // Keeps a float apart from an integer: a 2.0 that prints as "2" becomes "2.0".
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
  }
  return {};
}

const base::Value* member(const base::ValueMap* m, std::string_view key) {
  return m == nullptr ? nullptr : m->find(key);
}

std::string memberText(const base::ValueMap* m, std::string_view key) { return stringValue(member(m, key)); }

// Cuts at the last slash before unescaping, so an escaped slash stays in the name:
// "#/channels/a~1b" gives "a/b".
std::string refTail(std::string_view ref) {
  const size_t slash = ref.rfind('/');
  if (slash == std::string_view::npos) return {};
  return refsUnescape(ref.substr(slash + 1));
}

bool withinRoot(std::string_view rel) {
  if (rel.starts_with('/')) return false;
  const std::string clean = base::path::clean(rel);
  // Compares with "../" and not just "..", so that a name such as "..data" is still accepted.
  return clean != ".." && !clean.starts_with("../");
}

// Steps through mappings only; a segment that meets a list or a scalar is an error. An empty
// fragment is the whole value, and the result points into v.
base::Result<const base::Value*> jsonPointer(const base::Value& v, std::string_view fragment) {
  if (fragment.empty()) return &v;
  if (!fragment.starts_with('/')) return base::Error(fmt::format("unsupported fragment {}", base::quote(fragment)));
  const base::Value* cur = &v;
  std::string_view rest = fragment.substr(1);
  while (true) {
    const size_t slash = rest.find('/');
    // Unescaped after the split, so "/a/b~1c" looks up "a" and then "b/c".
    const std::string seg = refsUnescape(rest.substr(0, slash));
    const base::ValueMap* m = cur->as_map();
    if (m == nullptr) return base::Error(fmt::format("pointer segment {} is not an object", base::quote(seg)));
    cur = m->find(seg);
    if (cur == nullptr) return base::Error(fmt::format("pointer segment {} not found", base::quote(seg)));
    if (slash == std::string_view::npos) return cur;
    rest = rest.substr(slash + 1);
  }
}

refResolver::refResolver(std::string_view root, std::string_view docPath, base::Value doc)
    : root_(base::path::clean(root)) {
  // Stored under its cleaned path, the key load looks up, so references back to this document are
  // not read again.
  docs_.emplace(base::path::clean(docPath), std::move(doc));
}

Resolved refResolver::resolve(const base::Value* v, std::string_view file) {
  Resolved out;
  out.file = base::path::clean(file);
  out.map = v == nullptr ? nullptr : v->as_map();
  // Holds the file with the reference, as the same "#/x" in two files means two places. A repeated
  // pair is a cycle and gives an empty result.
  std::set<std::pair<std::string, std::string>> seen;
  while (true) {
    const std::string ref = memberText(out.map, "$ref");
    if (out.map == nullptr || out.map->empty() || ref.empty()) return out;
    if (!seen.emplace(out.file, ref).second) return {};
    Followed next = follow(ref, out.file);
    if (!next.ok) return {};
    if (out.firstRef.empty()) out.firstRef = ref;
    out.map = next.map;
    out.file = std::move(next.file);
  }
}

// Reads the file part relative to the referring file: "../schemas/a.json#/x" in "api/b.yaml" means
// "schemas/a.json". Without a "#" the whole document is meant.
refResolver::Followed refResolver::follow(std::string_view ref, std::string_view from) {
  if (ref.find("://") != std::string_view::npos || ref.starts_with("//")) return {};
  const size_t hash = ref.find('#');
  const std::string_view filePart = ref.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : ref.substr(hash + 1);
  std::string target;
  if (filePart.empty()) {
    target = base::path::clean(from);
  } else if (filePart.starts_with('/')) {
    return {};
  } else {
    target = base::path::join({base::path::dir(from), filePart});
  }
  if (!withinRoot(target)) return {};
  auto doc = load(target);
  if (!doc.ok()) return {};
  auto at = jsonPointer(**doc, fragment);
  if (!at.ok()) return {};
  // Succeeds with a null map when the target is not a mapping; resolve then stops there, with the
  // file and first reference kept.
  return {(*at)->as_map(), std::move(target), true};
}

base::Result<const base::Value*> refResolver::load(std::string_view path) {
  std::string clean = base::path::clean(path);
  if (auto it = docs_.find(clean); it != docs_.end()) return &it->second;
  auto text = factpath::ReadInRootAtMost(root_, clean, detectnames::kMaxDocumentBytes);
  if (!text.ok()) return text.error();
  auto doc = DecodeDocument(*text);
  if (!doc.ok()) return doc.error();
  // Reached only on success, so a file that failed to read or decode is tried again at the next
  // reference.
  auto [it, fresh] = docs_.emplace(std::move(clean), std::move(*doc));
  return &it->second;
}

}  // namespace tarvo::asyncapiextractor
