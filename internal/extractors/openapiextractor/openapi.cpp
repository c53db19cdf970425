/*
 * Turns the OpenAPI and Swagger documents of a repository into route facts. Detect and Extract
 * walk the same tree and apply the same name test; Detect stops at the first file whose opening
 * bytes mention a version key, while Extract parses each candidate in full. For one document,
 * parseOpenAPIFile settles role, base path and gateway prefix once, then passes each path item
 * through a resolver that may swap it for the item its reference chain ends at. A document that
 * fails is logged and passed over, so only cancellation makes Extract return an error.
 */
#include "internal/extractors/openapiextractor/openapi.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/openapiextractor/document.h"
#include "internal/facts/vocab.h"
#include "internal/factpath/factpath.h"

namespace tarvo::openapiextractor {
namespace {

// The walk and skipDir share this array, so they cannot disagree. The size is written out: a
// twelfth name needs a larger count to compile, and a name removed without lowering it leaves an
// empty entry behind.
constexpr std::array<std::string_view, 11> kOaSkipDirs = {
    "log", "tmp", ".git", "build", ".build", ".tarvo", "vendor", ".gradle", "testdata", "backstage", "node_modules",
};

// Reference chains longer than this leave the path item unresolved, which
// also ends two items that refer to each other.
constexpr int kOaMaxRefHops = 4;

std::string oaLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty part. The
// parts are views into s, so its text must outlive them.
std::vector<std::string_view> oaSplit(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// The search resumes behind the inserted text, so a replacement is never replaced again. An empty
// "from" is not allowed: it would match everywhere and the loop would not end.
void oaReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

std::vector<std::string> oaWalk(std::string_view root) {
  return detectnames::WalkSkipping(std::string(root), std::span<const std::string_view>(kOaSkipDirs));
}

// Follows "$ref" of path items for one document. Files are named by their
// repository-relative paths and read through the root's checks, so a
// reference (or a link) leading out of the repository is never opened.
class OaResolver {
 public:
  // The document under extraction goes into the cache first, so "#/..." references, and other
  // files that refer back to it, use the parsed tree instead of reading the file again.
  OaResolver(std::string_view root, std::string_view rel, std::shared_ptr<const Document> self)
      : root_(root), rel_(rel) {
    docs_.emplace(std::string(rel), std::move(self));
  }

  // The item to read and the file it came from ("" when no reference was
  // followed, or when the chain broke and the item given is used as it is).
  std::pair<const PathItem*, std::string> Resolve(const PathItem& start) {
    const PathItem* current = &start;
    std::string file = rel_;
    std::string resolved;
    int hops = 0;
    while (!current->ref.empty()) {
      // Tested before the next step is taken: four references may be followed, and an item that
      // still refers onward after the fourth gives the starting item back.
      if (hops == kOaMaxRefHops) return {&start, ""};
      auto target = Follow(file, current->ref);
      if (!target) return {&start, ""};
      held_.push_back(std::make_unique<PathItem>(std::move(target->first)));
      current = held_.back().get();
      // The next reference is relative to the file it is written in, so the chain's position moves
      // along with the item.
      file = std::move(target->second);
      resolved = file;
      ++hops;
    }
    return {current, resolved};
  }

 private:
  std::optional<std::pair<PathItem, std::string>> Follow(const std::string& file, std::string_view ref) {
    const size_t hash = ref.find('#');
    const std::string_view doc_part = ref.substr(0, hash);
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : ref.substr(hash + 1);
    if (doc_part.find("://") != std::string_view::npos) return std::nullopt;
    // From "api/openapi.yaml", "../paths/users.yaml" becomes "paths/users.yaml"; a bare "#/..."
    // stays in the file at hand.
    std::string target = doc_part.empty() ? file : factpath::Join(factpath::Dir(file), doc_part);
    if (target == ".." || target.starts_with("../") || target.starts_with("/")) return std::nullopt;
    const Document* doc = Load(target);
    if (doc == nullptr) return std::nullopt;
    // Another file that is a complete spec is no source of path items. The starting document is
    // exempt, since local references point into it.
    if (target != rel_ && doc->IsCompleteSpec()) return std::nullopt;
    auto item = doc->ItemAt(PointerTokens(fragment));
    if (!item) return std::nullopt;
    return std::make_pair(std::move(*item), std::move(target));
  }

  // Parsed once per document's resolution; a file that cannot be read or
  // parsed is remembered as nothing.
  const Document* Load(const std::string& file) {
    if (auto it = docs_.find(file); it != docs_.end()) return it->second.get();
    std::shared_ptr<const Document> doc;
    if (auto text = factpath::ReadInRootAtMost(root_, file, detectnames::kMaxDocumentBytes)) {
      if (auto parsed = ParseDocument(std::move(*text), file)) doc = std::move(*parsed);
    }
    return docs_.emplace(file, std::move(doc)).first->second.get();
  }

  // RFC 6901 unescaping; lists are never indexed, so tokens are keys only.
  static std::vector<std::string> PointerTokens(std::string_view pointer) {
    std::vector<std::string> out;
    // Without tokens the top level of the file is itself read as the path item.
    if (pointer.empty() || pointer == "/") return out;
    if (pointer.front() == '/') pointer.remove_prefix(1);
    for (std::string_view part : oaSplit(pointer, '/')) {
      std::string token(part);
      // The order matters: "~01" stands for the key "~1". Undoing "~0" first would make it "~1"
      // and then wrongly "/".
      oaReplaceAll(token, "~1", "/");
      oaReplaceAll(token, "~0", "~");
      out.push_back(std::move(token));
    }
    return out;
  }

  std::string root_;
  std::string rel_;
  std::map<std::string, std::shared_ptr<const Document>> docs_;
  // Owns the items that Resolve hands out by pointer. Each has its own allocation, so growth of
  // the vector moves none of them, and they stay valid as long as the resolver.
  std::vector<std::unique_ptr<PathItem>> held_;
};

}  // namespace

bool skipDir(std::string_view name) {
  for (std::string_view s : kOaSkipDirs) {
    if (s == name) return true;
  }
  return false;
}

bool isOpenAPICandidate(std::string_view rel) {
  const std::string base = oaLowerAscii(detectnames::Base(rel));
  const size_t dot = base.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view ext = std::string_view(base).substr(dot);
  if (ext != ".yml" && ext != ".yaml" && ext != ".json") return false;
  // This comes before the name test, which "openapi.gen.yaml" would otherwise pass on the strength
  // of "openapi".
  if (base.ends_with(".gen.yml") || base.ends_with(".gen.yaml") || base.find(".partial.") != std::string::npos) {
    return false;
  }
  if (base.find("openapi") != std::string::npos || base.find("swagger") != std::string::npos) return true;
  // Only the repository's own directories count: where the checkout lies
  // must not change what it yields.
  return detectnames::HasSegment(rel, "openapi");
}

bool hasOpenAPIContent(std::string_view root, std::string_view rel) {
  auto head = factpath::ReadPrefixInRoot(root, rel, 512);
  if (!head) return false;
  const std::string_view s = *head;
  // A plain text search, not a parse. The JSON forms leave out the colon because blanks may stand
  // before it, as in "swagger" : "2.0".
  for (std::string_view needle : {"openapi:", "swagger:", "\"openapi\"", "\"swagger\""}) {
    if (s.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

bool isClientSpec(std::string_view rel) {
  const std::vector<std::string_view> parts = oaSplit(rel, '/');
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == "openapi" && (parts[i + 1] == "client" || parts[i + 1] == "clients")) return true;
  }
  return false;
}

std::string servedBasePath(const Spec& spec) {
  if (spec.server_urls.empty()) return spec.base_path ? facts::JoinRoutePath(*spec.base_path, "") : "/";
  std::optional<std::string> shared;
  for (std::string_view url : spec.server_urls) {
    // Cut first, so that a slash, brace or "://" inside a query is not taken for part of the path.
    url = url.substr(0, url.find_first_of("?#"));
    if (const size_t scheme = url.find("://"); scheme != std::string_view::npos) {
      url.remove_prefix(scheme + 3);
      url.remove_prefix(std::min(url.size(), url.find('/')));
    } else if (!url.starts_with('/')) {
      return "/";  // relative to wherever the document is served from
    }
    // A server variable is filled in at run time: what it serves is open.
    if (url.find('{') != std::string_view::npos) return "/";
    // Compared in joined form, so "/api" and "/api/" agree.
    std::string path = facts::JoinRoutePath(url, "");
    if (shared && *shared != path) return "/";
    shared = std::move(path);
  }
  return *shared;
}

base::Result<plugin::FactList> parseOpenAPIFile(std::string_view root, std::string_view rel) {
  auto text = factpath::ReadInRootAtMost(root, rel, detectnames::kMaxDocumentBytes);
  if (!text) return text.error();
  auto parsed = ParseDocument(std::move(*text), rel);
  if (!parsed) return base::Error::wrap("parsing yaml", parsed.error());
  std::shared_ptr<const Document> doc = std::move(*parsed);
  auto spec = doc->ReadSpec();
  if (!spec) return base::Error::wrap("parsing yaml", spec.error());
  // Candidates are picked by name or directory alone, so an ordinary YAML file under openapi/ gets
  // this far and is turned away here.
  if (spec->openapi.empty() && spec->swagger.empty()) {
    return base::Error("not an OpenAPI spec (missing openapi/swagger field)");
  }
  plugin::FactList out;
  if (spec->paths.empty()) return out;

  const facts::Str role(isClientSpec(rel) ? "client" : "server");
  const std::string base_path = servedBasePath(*spec);
  // "/edge/" becomes "/edge", so that putting it before a route gives one slash, not two. A lone
  // "/" becomes empty and then counts as no prefix.
  std::string prefix = spec->gateway_prefix.value_or("");
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  const facts::Str file(rel);
  const facts::Str dir(factpath::Dir(rel));

  OaResolver resolver(root, rel, doc);
  for (const auto& [path, item] : spec->paths) {
    // The pointer leads into spec or into the resolver, so both must outlive the loop over its
    // operations.
    const auto [use, item_file] = resolver.Resolve(item);
    for (const Operation& op : use->operations) {
      facts::Fact f;
      f.kind = "route";
      f.name = facts::Str(path);
      f.file = file;
      f.SetProp("method", facts::Str(op.method));
      f.SetProp("source", facts::Str("openapi"));
      f.SetProp("spec_file", file);
      f.SetProp("framework", facts::Str("openapi"));
      f.SetProp("language", facts::Str("openapi"));
      f.SetProp("role", role);
      // A served operation's path is what the server serves; a called one
      // keeps its path beside the base, as every client call records it.
      if (role == "server") {
        facts::PrefixRoute(f, base_path);
      } else if (base_path != "/") {
        f.SetProp("base_path", facts::Str(base_path));
      }
      if (!prefix.empty()) {
        f.SetProp("gateway_prefix", facts::Str(prefix));
        // Must follow PrefixRoute, which puts the base path into the name: "/edge" and
        // "/api/v1/apps" give "/edge/api/v1/apps". Built earlier, it would lack "/api".
        f.SetProp("gateway_path", facts::Str(prefix + f.name.str()));
      }
      if (!item_file.empty()) f.SetProp("path_item_file", facts::Str(item_file));
      if (!op.operation_id.empty()) f.SetProp("operationId", facts::Str(op.operation_id));
      if (!op.summary.empty()) f.SetProp("summary", facts::Str(op.summary));
      if (!op.description.empty()) f.SetProp("description", facts::Str(op.description));
      if (!op.tags.empty()) {
        std::vector<facts::Str> tags(op.tags.begin(), op.tags.end());
        f.SetProp("tags", facts::Value(std::move(tags)));
      }
      // An explicit false is recorded as well; the property is absent only when the document does
      // not say.
      if (op.exposed) f.SetProp("exposed", facts::Value(*op.exposed));
      if (!op.auth_mode.empty()) f.SetProp("auth_mode", facts::Str(op.auth_mode));
      f.AddRelation(facts::Str("declares"), dir);
      out.push_back(std::move(f));
    }
  }
  return out;
}

base::Result<bool> OpenAPIExtractor::Detect(std::string_view root) {
  for (const std::string& rel : oaWalk(root)) {
    if (isOpenAPICandidate(rel) && hasOpenAPIContent(root, rel)) return true;
  }
  return false;
}

base::Result<plugin::FactList> OpenAPIExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                         const plugin::FileList& /*files*/) {
  plugin::FactList out;
  for (const std::string& rel : oaWalk(root)) {
    // Asked once per walked file, candidate or not. On cancellation the facts gathered so far are
    // dropped and the error is returned instead.
    if (auto err = ctx.err()) return *err;
    if (!isOpenAPICandidate(rel)) continue;
    // One document at a time: its tree is gone before the next is read.
    auto facts = parseOpenAPIFile(root, rel);
    if (!facts) {
      base::logf("[openapi-extractor] skipping {}: {}", rel, facts.error().message());
      continue;
    }
    for (facts::Fact& f : *facts) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::openapiextractor
