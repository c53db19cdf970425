/*
 * Decides whether to mention a newer release, going by the manifest in the cache file and not by
 * asking a server. For makes the decision, HumanLine and AgentLine each put its Notice into words,
 * and Fprint writes the human form; the JSON writers only output the records they are given.
 * Whatever prevents the comparison, be it a setting, an unreadable cache or a version that does
 * not parse, ends in no notice instead of an error.
 */
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "internal/base/version.h"
#include "internal/updatecheck/release.h"
#include "internal/updatecheck/updatecheck.h"

namespace tarvo::updatecheck {
namespace {

std::string_view WithoutV(std::string_view v) {
  if (v.starts_with('v')) v.remove_prefix(1);
  return v;
}

// An empty variable counts as unset, but other text counts as set whatever it says, so `CI=false`
// also silences the notice.
bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

const Settings& BuildSettings() {
  static const Settings settings{std::string(base::kProductVersion), BuildRelease().install_method,
                                 BuildRelease().manifest_url, {}};
  return settings;
}

bool Suppressed(const Settings& s) {
  return Set("TARVO_NO_UPDATE_CHECK") || Set("CI") || s.version == "dev" || s.manifest_url.empty();
}

// Accepts exactly three dot-separated runs of digits after an optional v: `v1.10.0` gives {1, 10,
// 0}, while `1.2` and `1.2.3-rc1` give nothing.
std::optional<std::array<int64_t, 3>> ParseVersion(std::string_view v) {
  v = WithoutV(v);
  std::array<int64_t, 3> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t dot = v.find('.');
    const bool last = i + 1 == out.size();
    // A dot must follow each of the first two parts and must not follow the third.
    if (last != (dot == std::string_view::npos)) return std::nullopt;
    const std::string_view part = v.substr(0, dot);
    if (part.empty()) return std::nullopt;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    // The part is known to be all digits here, so what can still fail is a number too large for
    // int64_t.
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out[i]);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    if (!last) v.remove_prefix(dot + 1);
  }
  return out;
}

bool Newer(std::string_view current, std::string_view latest) {
  const auto c = ParseVersion(current);
  const auto l = ParseVersion(latest);
  if (!c || !l) return false;
  // Arrays compare element by element as numbers, so 1.10.0 is newer than 1.9.3, which a
  // comparison of the text would get wrong.
  return *l > *c;
}

Notice For(std::string_view extractor_version, const Settings& s) {
  if (Suppressed(s)) return {};
  auto path = CachePath();
  if (!path) return {};
  auto state = ReadState(*path);
  if (!state) return {};
  const std::string_view current = WithoutV(s.version);
  const std::string_view latest = WithoutV(state->manifest.version);
  if (!Newer(current, latest)) return {};
  Notice n;
  n.available = true;
  n.current = current;
  n.latest = latest;
  const std::string& cached = state->manifest.extractor_version;
  // Set only when both extractor versions are known, since an empty one says nothing about a
  // change.
  n.extractor_moved = !extractor_version.empty() && !cached.empty() && cached != extractor_version;
  return n;
}

std::string HumanLine(std::string_view extractor_version, const Settings& s) {
  const Notice n = For(extractor_version, s);
  if (!n.available) return "";
  std::string line = fmt::format("tarvo v{} is available (you have v{})", n.latest, n.current);
  if (n.extractor_moved) {
    line += " \u2014 extractors changed since your build, so this graph is missing facts a current tarvo would extract";
  }
  line += ". ";
  // An install method other than pip, even an empty one, gets the `tarvo upgrade` advice.
  line += s.install_method == "pip" ? "Run `pip install -U tarvo-cli`." : "Run `tarvo upgrade`.";
  return line;
}

void Fprint(base::ByteSink& w, std::string_view extractor_version, const Settings& s) {
  const std::string line = HumanLine(extractor_version, s);
  // The result of the write is dropped, so a failure it returns does not reach the caller.
  if (!line.empty()) (void)w.Write("\n" + line + "\n");
}

std::string AgentLine(std::string_view extractor_version, const Settings& s) {
  const Notice n = For(extractor_version, s);
  if (!n.available) return "";
  std::string line =
      fmt::format("\u2139\uFE0F A newer tarvo is available (v{}; this server runs v{}).", n.latest, n.current);
  if (n.extractor_moved) {
    line += " Extractors changed since this build, so this graph is missing facts a current tarvo would extract.";
  }
  line += " Mention this to the user, who decides whether to upgrade. Do not upgrade tarvo yourself:";
  line += " it would not affect this already-running server.";
  return line;
}

// An empty extractor version is left out, and ManifestOf reads the missing member back as empty.
void WriteManifest(base::JsonWriter& w, const Manifest& m) {
  w.begin_object();
  w.field("version", m.version);
  if (!m.extractor_version.empty()) w.field("extractor_version", m.extractor_version);
  w.end_object();
}

// The available member is written even when false, while extractor_moved appears only when true,
// so readers must take its absence as false.
void WriteNotice(base::JsonWriter& w, const Notice& n) {
  w.begin_object();
  w.key("available");
  w.boolean(n.available);
  if (!n.current.empty()) w.field("current", n.current);
  if (!n.latest.empty()) w.field("latest", n.latest);
  if (n.extractor_moved) {
    w.key("extractor_moved");
    w.boolean(true);
  }
  w.end_object();
}

}  // namespace tarvo::updatecheck
