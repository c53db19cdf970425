// The two JSON documents the check reads: the manifest a server answers
// and the cache it keeps. Unknown members are ignored; a member of the
// wrong type is an error.
#include <sstream>

#include <nlohmann/json.hpp>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/updatecheck/updatecheck.h"

namespace tarvo::updatecheck {
namespace {

using nlohmann::json;

// A string member into out; absent and null leave it empty.
base::Status TakeString(const json& obj, const char* key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  if (!it->is_string()) return base::Error(fmt::format("{} is not a string", key));
  out = it->get<std::string>();
  return {};
}

base::Result<Manifest> ManifestOf(const json& doc) {
  Manifest m;
  if (doc.is_null()) return m;
  if (!doc.is_object()) return base::Error("the manifest is not a JSON object");
  if (auto st = TakeString(doc, "version", m.version); !st) return st.error();
  if (auto st = TakeString(doc, "extractor_version", m.extractor_version); !st) return st.error();
  return m;
}

}  // namespace

base::Result<Manifest> DecodeManifest(std::string_view body) {
  // One value from the front: what follows a complete value is not read.
  std::istringstream in{std::string(body)};
  json doc;
  try {
    in >> doc;
  } catch (const json::exception& e) {
    return base::Error(e.what());
  }
  return ManifestOf(doc);
}

base::Result<State> ReadState(const std::string& path) {
  auto text = base::read_file(path);
  if (!text) return text.error();
  const json doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return base::Error(fmt::format("{}: not valid JSON", path));
  auto m = ManifestOf(doc);
  if (!m) return base::Error::wrap(path, m.error());
  State s;
  s.manifest = std::move(*m);
  if (doc.is_object()) {
    std::string at;
    if (auto st = TakeString(doc, "checked_at", at); !st) return base::Error::wrap(path, st.error());
    if (!at.empty()) {
      auto t = base::parse_rfc3339(at);
      if (!t) return base::Error(fmt::format("{}: checked_at {} is not an RFC 3339 time", path, at));
      s.checked_at = *t;
    }
  }
  return s;
}

}  // namespace tarvo::updatecheck
