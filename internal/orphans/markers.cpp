/*
 * Finds annotation types that leave no trace after compilation and that no searched file reads,
 * and flags them on the collected inputs. The work narrows in steps: the inputs are filtered to
 * the repository's Java and Kotlin annotation types, each one's declaring file is read for a
 * source-only retention, and only if some remain are all lexable files searched for their names.
 * Both reading steps run through parallel::MapFiles and return plain flags; the inputs are changed
 * only afterwards, in a simple loop.
 */
#include "internal/orphans/markers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "internal/factpath/factpath.h"
#include "internal/orphans/identifiers.h"
#include "internal/parallel/map_files.h"

namespace tarvo::orphans {

namespace {

// As far as the source guard reads a file.
constexpr size_t kMarkersMaxFileBytes = size_t{64} << 20;

// The lines an annotation type's head may take, from its first annotation
// to its name.
constexpr int32_t kMarkersHeadLines = 12;

// Bytes from 0x80 up count as part of a name, so a letter written as several UTF-8 bytes never
// looks like a word's edge. The cast matters because char may be signed, and such bytes would then
// compare as negative.
bool markersIdentByte(char ch) {
  const auto u = static_cast<unsigned char>(ch);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' ||
         u >= 0x80;
}

}  // namespace

// Cuts out the declaration's head, then looks in it for the parentheses after Retention. A missing
// line, annotation or parenthesis gives false, so the type is taken to outlive compilation.
bool retentionIsSourceOnly(std::string_view text, int32_t line, std::string_view language) {
  if (line < 1) return false;
  size_t at = 0;
  // Lines count from 1, so line - 1 newlines are skipped; a text with too few of them ends the
  // search.
  for (int32_t n = 1; n < line; ++n) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  // The head: from the line the declaration starts on to the one that
  // names it as an annotation type.
  const std::string_view opener = language == "kotlin" ? "annotation class" : "@interface";
  size_t end = at;
  for (int32_t n = 0; n < kMarkersHeadLines && end < text.size(); ++n) {
    const size_t nl = text.find('\n', end);
    const size_t stop = nl == std::string_view::npos ? text.size() : nl;
    // Stopping at the line that names the type keeps the next type's annotations out: after
    // "public @interface Plain {}", a @Retention on the following line belongs to another
    // declaration.
    if (text.substr(end, stop - end).find(opener) != std::string_view::npos) {
      end = stop;
      break;
    }
    end = stop == text.size() ? stop : stop + 1;
  }
  const std::string_view head = text.substr(at, end - at);
  const size_t retention = head.find("Retention");
  if (retention == std::string_view::npos) return false;  // Java keeps it in the class file, Kotlin at run time
  const size_t open = head.find('(', retention);
  // A missing opening parenthesis makes close npos as well, so one check covers both.
  const size_t close = open == std::string_view::npos ? open : head.find(')', open);
  if (close == std::string_view::npos) return false;
  const std::string_view policy = head.substr(open + 1, close - open - 1);
  const size_t source = policy.find("SOURCE");
  // SOURCE must stand as a whole word. In "RetentionPolicy.SOURCE" it is found at 16, after a dot,
  // and 16 + 6 is the length 22, so it matches; in "MY_SOURCE" the underscore before it rules it
  // out.
  return source != std::string_view::npos && (source == 0 || !markersIdentByte(policy[source - 1])) &&
         (source + 6 == policy.size() || !markersIdentByte(policy[source + 6]));
}

bool namesAnnotationOtherwise(std::string_view text, std::string_view name) {
  // An empty name would be found at every position.
  if (name.empty()) return false;
  for (size_t p = text.find(name); p != std::string_view::npos; p = text.find(name, p + 1)) {
    const size_t after = p + name.size();
    // Only whole words count: for Marker, both MarkerSet and OldMarker are passed over.
    if ((p > 0 && markersIdentByte(text[p - 1])) || (after < text.size() && markersIdentByte(text[after]))) continue;
    const size_t lineStart = text.rfind('\n', p) == std::string_view::npos ? 0 : text.rfind('\n', p) + 1;
    std::string_view line = text.substr(lineStart, p - lineStart);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.starts_with("import ")) continue;
    // An annotation, its qualifier written out or not: @Marker, @acme.Marker.
    size_t q = p;
    while (q > lineStart && (markersIdentByte(text[q - 1]) || text[q - 1] == '.')) --q;
    // For @acme.lang.Marker, q walks back over the qualifier to just after the @, never past the
    // start of the line.
    if (q > lineStart && text[q - 1] == '@') continue;
    // The type's own declaration.
    std::string_view before = text.substr(lineStart, p - lineStart);
    while (!before.empty() && (before.back() == ' ' || before.back() == '\t')) before.remove_suffix(1);
    if (before.ends_with("@interface")) continue;
    if (before.ends_with("class") && before.find("annotation") != std::string_view::npos) continue;
    return true;
  }
  return false;
}

// Types already flagged are left out, so the count covers only those set by this call.
size_t markInertMarkers(const base::Context& ctx, collected& c, const guardSources& sources) {
  // The repository's annotation types, by their declaring file.
  std::vector<uint32_t> types;
  for (size_t i = 0; i < c.inputs.size(); ++i) {
    const symInput& in = c.inputs[i];
    if (!in.AnnotationType || in.InertMarker || in.Repo != sources.repo) continue;
    if (in.Language != "java" && in.Language != "kotlin") continue;
    // Input paths carry the prefix, which is cut off again before a file is read under the root.
    if (!in.File.view().starts_with(sources.prefix)) continue;
    types.push_back(static_cast<uint32_t>(i));
  }
  if (types.empty()) return 0;
  const std::string root(sources.root);
  const std::vector<uint8_t> sourceOnly = parallel::MapFiles(ctx, types, [&](uint32_t i) -> uint8_t {
    const symInput& in = c.inputs[i];
    auto text = factpath::ReadInRootAtMost(root, in.File.view().substr(sources.prefix.size()), kMarkersMaxFileBytes);
    return text.ok() && retentionIsSourceOnly(*text, in.Line, in.Language.view()) ? 1 : 0;
  });
  std::vector<uint32_t> markers;
  std::vector<std::string_view> names;
  for (size_t k = 0; k < types.size(); ++k) {
    if (sourceOnly[k] == 0) continue;
    markers.push_back(types[k]);
    // The search goes by simple name, so a use of one type also keeps a namesake in another
    // package from being flagged.
    names.push_back(simpleName(c.inputs[types[k]].Name.view()));
  }
  if (markers.empty()) return 0;
  // A processor of the build names the type it reads: every file is
  // searched, comments and strings included.
  std::vector<std::string_view> paths;
  for (const auto list : {sources.files, sources.tests}) {
    for (const std::string& f : list) {
      if (lexRulesFor(f) != nullptr) paths.push_back(f);
    }
  }
  const std::vector<std::vector<uint8_t>> named = parallel::MapFiles(ctx, paths, [&](std::string_view file) {
    // One flag per name, in the order of markers, so that index k means the same type in every
    // file's result.
    std::vector<uint8_t> out(names.size(), 0);
    auto text = factpath::ReadInRootAtMost(root, file, kMarkersMaxFileBytes);
    if (!text.ok()) return out;
    for (size_t k = 0; k < names.size(); ++k) out[k] = namesAnnotationOtherwise(*text, names[k]) ? 1 : 0;
    return out;
  });
  size_t set = 0;
  for (size_t k = 0; k < markers.size(); ++k) {
    const bool read = std::any_of(named.begin(), named.end(), [&](const std::vector<uint8_t>& v) { return v[k] != 0; });
    if (read) continue;
    c.inputs[markers[k]].InertMarker = true;
    ++set;
  }
  return set;
}

}  // namespace tarvo::orphans
