/*
 * Turns facts into lookup tables, one set per repository label, and answers name lookups from
 * those tables. buildIndex registers paths and fills the symbol, re-export, yield and storage
 * tables; after that the lookups are const. Most resolve methods spell a name as a relative path
 * and hand it to symbolFor, which picks the file with uniqueFile and then its symbol with
 * primarySymbolChase. resolveModel reads the storage table instead, and resolveContextual goes
 * through the yield table and back into resolveInvocation. The internal lookups pass views into
 * the tables, while the resolve methods return copies.
 */
#include "internal/linkers/binders/emberresolver/index.h"

#include <algorithm>
#include <array>
#include <optional>

namespace tarvo::binders::emberresolver {

namespace {

// Every extension a resolver lookup tries, in this order.
constexpr std::array<std::string_view, 5> kExtensions = {".ts", ".js", ".gts", ".gjs", ".hbs"};

// A re-export chain longer than this resolves to nothing, so a ring ends.
constexpr int kMaxReexportHops = 3;

std::string_view baseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }

std::string cat(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

}  // namespace

// The views point into the text held by v, so v must outlive the returned list. Elements of a
// mixed list that are not strings are dropped without a trace.
std::vector<std::string_view> stringList(const base::Value& v) {
  std::vector<std::string_view> out;
  if (const base::StringList* texts = v.as_string_list()) {
    out.reserve(texts->size());
    for (const base::Str& s : *texts) out.push_back(s.view());
  } else if (const base::ValueList* values = v.as_list()) {
    for (const base::Value& e : *values) {
      if (const base::Str* s = e.as_string()) out.push_back(s->view());
    }
  }
  return out;
}

std::string dasherize(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 4);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (isUpperAscii(c)) {
      // No dash goes before the first character, so UserCard starts with u and not with a dash. A
      // dash already in the name is kept beside the added one: User-Card gives user--card.
      if (i > 0) out.push_back('-');
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// For lib/shared-ui/addon/components/card.ts the segments lib, shared-ui and addon match in turn,
// and the result is lib/shared-ui/addon. The result is a view into path, so it lives no longer
// than path does.
std::string_view engineTreeOf(std::string_view path) {
  // Segment by segment: the first "lib" whose second segment after it is
  // "addon" ends the tree there.
  for (size_t at = 0; at <= path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    if (path.substr(at, end - at) == "lib" && end < path.size()) {
      const size_t name_end = std::min(path.find('/', end + 1), path.size());
      if (name_end < path.size()) {
        const size_t addon_end = std::min(path.find('/', name_end + 1), path.size());
        if (path.substr(name_end + 1, addon_end - name_end - 1) == "addon") return path.substr(0, addon_end);
      }
    }
    // When the last segment has been read, end is path.size(), so this step moves at past the size
    // and ends the loop.
    at = end + 1;
  }
  return {};
}

namespace {

// Whether path is the parts joined, or ends with "/" and the parts joined.
template <size_t N>
bool isOrEndsWith(std::string_view path, const std::array<std::string_view, N>& parts) {
  // Compares from the last part backwards, so nothing has to be joined in memory. With the parts
  // app/, components/user-card and .ts, the path frontend/app/components/user-card.ts leaves end
  // at 9.
  size_t end = path.size();
  for (size_t i = N; i-- > 0;) {
    const std::string_view part = parts[i];
    if (end < part.size() || path.substr(end - part.size(), part.size()) != part) return false;
    end -= part.size();
  }
  // The match has to start at a segment border. In myapp/components/user-card.ts the parts would
  // match from the a of app, but the character before it is y, so the path is refused.
  return end == 0 || path[end - 1] == '/';
}

}  // namespace

const Index::repoIndex* Index::repoOf(std::string_view repo) const {
  const auto found = repos_.find(repo);
  return found == repos_.end() ? nullptr : &found->second;
}

void Index::registerFile(repoIndex& r, std::string_view file) {
  if (file.empty()) return;
  // A path already known stops here. Without this, a file named by several facts would be listed
  // twice in byBase, and uniqueFile would take the two entries for an ambiguity.
  if (!r.files.emplace(file).second) return;
  // Only the five extensions are ever probed.
  const std::string_view base = baseName(file);
  for (size_t i = 0; i < kExtensions.size(); ++i) {
    if (!base.ends_with(kExtensions[i])) continue;
    const std::string_view stem = base.substr(0, base.size() - kExtensions[i].size());
    auto group = r.byBase.find(stem);
    if (group == r.byBase.end()) group = r.byBase.emplace(std::string(stem), std::array<std::vector<std::string>, 5>{}).first;
    group->second[i].emplace_back(file);
    return;
  }
}

// Narrows by base name first and then compares whole path endings. With near inside an engine
// tree, only paths in the form of that tree match and app/ is not tried as a fallback. With near
// empty or outside such a tree, a path must contain app/ directly before rel.
std::string_view Index::uniqueFile(std::string_view repo, std::string_view rel, std::string_view near) const {
  const repoIndex* r = repoOf(repo);
  if (r == nullptr) return {};
  // The wanted path is root, rel and an ending; the root is the engine tree
  // of near and "/", or "app/".
  const std::string_view tree = engineTreeOf(near);
  const std::string_view joint = tree.empty() ? std::string_view("app/") : std::string_view("/");
  // The stem is the last segment of rel: components/ui/date-picker is looked up as date-picker.
  // Directory forms all share the stem index, so that group can be large and the full ending
  // decides.
  const auto plain = r->byBase.find(baseName(rel));
  const auto index = r->byBase.find(std::string_view("index"));
  for (size_t i = 0; i < kExtensions.size(); ++i) {
    const std::string_view ext = kExtensions[i];
    // The extension outranks the form: card.ts is tried first, then card/index.ts, and only then
    // card.js. As .hbs comes last in the list, a script file wins over a template of the same
    // name.
    for (const bool index_form : {false, true}) {
      const auto group = index_form ? index : plain;
      if (group == r->byBase.end()) continue;
      const std::string* match = nullptr;
      for (const std::string& path : group->second[i]) {
        // Skipping near lets a template that invokes its own name reach the script file beside it
        // or a file of another form.
        if (path == near) continue;
        const bool hit = index_form ? isOrEndsWith<5>(path, {tree, joint, rel, "/index", ext})
                                    : isOrEndsWith<4>(path, {tree, joint, rel, ext});
        if (!hit) continue;
        // Two candidates: nothing is guessed, and no later form is tried.
        if (match != nullptr) return {};
        match = &path;
      }
      if (match != nullptr) return *match;
    }
  }
  return {};
}

// Tries four criteria from strict to loose: default export, exported component, exported class,
// any export. A criterion counts when every symbol meeting it has the same name; if names differ,
// the next one is tried. With an exported component UserCard and an exported function formatName,
// the second pass yields UserCard.
std::optional<std::string_view> Index::ownPrimary(const repoIndex& r, std::string_view file) {
  const auto symbols = r.fileSymbols.find(file);
  if (symbols == r.fileSymbols.end() || symbols->second.empty()) return std::nullopt;
  using Criterion = bool (*)(const symbolInfo&);
  static constexpr std::array<Criterion, 4> kPasses = {
      [](const symbolInfo& s) { return s.defaultExport; },
      [](const symbolInfo& s) { return s.exported && s.component; },
      [](const symbolInfo& s) { return s.exported && s.klass; },
      [](const symbolInfo& s) { return s.exported; },
  };
  for (Criterion meets : kPasses) {
    const base::Str* found = nullptr;
    bool agreed = true;
    for (const symbolInfo& s : symbols->second) {
      // Members of a type are skipped, so a method's name cannot stand for the file or upset the
      // agreement.
      if (s.receiver || !meets(s)) continue;
      if (found == nullptr) {
        found = &s.name;
      } else if (found->view() != s.name.view()) {
        agreed = false;
        break;
      }
    }
    if (found != nullptr && agreed) return found->view();
  }
  // Empty text differs from nullopt here: the file has symbols but none qualifies, and
  // primarySymbolChase then does not follow its re-export.
  return std::string_view();
}

std::string_view Index::primarySymbolChase(std::string_view repo, std::string_view file, int depth,
                                           std::string_view* in) const {
  const repoIndex* r = repoOf(repo);
  if (r == nullptr) return {};
  // A file with symbols of its own is never followed through a re-export.
  if (std::optional<std::string_view> own = ownPrimary(*r, file)) {
    if (in != nullptr && !own->empty()) {
      // The caller's file view may be short-lived, so the copy stored in the index is written to
      // in.
      const auto known = r->files.find(file);
      *in = known == r->files.end() ? std::string_view() : std::string_view(*known);
    }
    return *own;
  }

  // The re-export chase, depth first over an explicit stack: each hop tries
  // the forwarded path with every extension, plain then as a directory index.
  struct Hop {
    const std::string* target;
    size_t next;  // the candidate to try next: 2 per extension
    int depth;
  };
  std::vector<Hop> hops;
  const auto follow = [&](std::string_view from, int at) {
    const auto target = r->reexports.find(from);
    // Starting from depth 0, entries are pushed at depths 0, 1 and 2. A file reached at depth 3
    // can still answer with its own symbol but is not followed further.
    if (target != r->reexports.end() && at < kMaxReexportHops) hops.push_back(Hop{&target->second, 0, at});
  };
  follow(file, depth);
  std::string candidate;
  while (!hops.empty()) {
    Hop& hop = hops.back();
    if (hop.next == 2 * kExtensions.size()) {
      hops.pop_back();
      continue;
    }
    // An even next is the plain form and an odd one the directory form: 0 tries .ts, 1 /index.ts,
    // 2 .js and 3 /index.js, up to 9 for /index.hbs.
    candidate.assign(*hop.target);
    if (hop.next % 2 == 1) candidate.append("/index");
    candidate.append(kExtensions[hop.next / 2]);
    // Advance before follow runs: its push_back may move the stack's storage, after which hop must
    // not be used.
    ++hop.next;
    const int next_depth = hop.depth + 1;
    // Unlike uniqueFile, this needs the exact stored path, so a re-export target must be written
    // from the same root as the facts' file paths.
    const auto known = r->files.find(candidate);
    if (known == r->files.end()) continue;
    if (std::optional<std::string_view> own = ownPrimary(*r, *known)) {
      if (own->empty()) continue;
      if (in != nullptr) *in = *known;
      return *own;
    }
    follow(*known, next_depth);
  }
  return {};
}

// Uses rel as a scratch buffer that each call overwrites, so a, b and c must not point into it.
// The result points into the index, not into rel. When no symbol is found, in is left as it was,
// which lets callers try several folders in a row.
std::string_view Index::symbolFor(std::string_view repo, std::string& rel, std::string_view a, std::string_view b,
                                  std::string_view c, std::string_view near, std::string_view* in) const {
  rel.assign(a).append(b).append(c);
  const std::string_view file = uniqueFile(repo, rel, near);
  return file.empty() ? std::string_view() : primarySymbolChase(repo, file, 0, in);
}

// Picks folders by the shape of the name, and the first folder that yields a symbol wins. An
// ambiguous or symbol-less file gives empty text just as a missing one does, so the next folder is
// tried then too.
std::string Index::resolveInvocation(std::string_view repo, std::string_view invocation, std::string_view near,
                                     std::string_view* in) const {
  if (invocation.empty() || repoOf(repo) == nullptr) return {};
  std::string rel;
  std::string_view symbol;
  const size_t colon = invocation.find(':');
  const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : invocation.substr(0, colon);
  const std::string_view rest = colon == std::string_view::npos ? std::string_view() : invocation.substr(colon + 1);
  if (prefix == "component") {
    symbol = symbolFor(repo, rel, "components/", rest, "", near, in);
    if (symbol.empty()) symbol = symbolFor(repo, rel, "pods/", rest, "/component", near, in);
  } else if (prefix == "helper") {
    symbol = symbolFor(repo, rel, "helpers/", rest, "", near, in);
  } else if (prefix == "modifier") {
    symbol = symbolFor(repo, rel, "modifiers/", rest, "", near, in);
  } else if (isUpperAscii(invocation[0])) {
    // Angle-bracket form: Ui::DatePicker is ui/date-picker.
    std::string dashed;
    // For Ui::DatePicker the first round finds the separator at 2 and adds ui, then at becomes 4.
    // The second round adds the slash and date-picker, finds no further separator and stops.
    for (size_t at = 0;;) {
      const size_t sep = invocation.find("::", at);
      if (at > 0) dashed.push_back('/');
      dashed += dasherize(invocation.substr(at, sep == std::string_view::npos ? std::string_view::npos : sep - at));
      if (sep == std::string_view::npos) break;
      at = sep + 2;
    }
    symbol = symbolFor(repo, rel, "components/", dashed, "", near, in);
    if (symbol.empty()) symbol = symbolFor(repo, rel, "pods/", dashed, "/component", near, in);
  } else {
    symbol = symbolFor(repo, rel, "components/", invocation, "", near, in);
    if (symbol.empty()) symbol = symbolFor(repo, rel, "helpers/", invocation, "", near, in);
    if (symbol.empty()) symbol = symbolFor(repo, rel, "modifiers/", invocation, "", near, in);
    if (symbol.empty()) symbol = symbolFor(repo, rel, "pods/", invocation, "/component", near, in);
  }
  return std::string(symbol);
}

// With an empty near, the search runs under app/ and not under an engine's addon tree. The app/
// folder of an in-repository addon also fits, since uniqueFile compares path endings.
std::string Index::resolveService(std::string_view repo, std::string_view name) const {
  std::string rel;
  std::string_view symbol = symbolFor(repo, rel, "services/", name, "", {});
  if (symbol.empty()) symbol = symbolFor(repo, rel, "pods/", name, "/service", {});
  return std::string(symbol);
}

std::string Index::resolveTransform(std::string_view repo, std::string_view name) const {
  std::string rel;
  std::string_view symbol = symbolFor(repo, rel, "transforms/", name, "", {});
  if (symbol.empty()) symbol = symbolFor(repo, rel, "pods/", name, "/transform", {});
  return std::string(symbol);
}

std::string Index::resolveModel(std::string_view repo, std::string_view name) const {
  const repoIndex* r = repoOf(repo);
  if (r == nullptr) return {};
  const std::string_view file = uniqueFile(repo, cat("models/", name), {});
  if (file.empty()) return {};
  const auto storage = r->fileStorage.find(file);
  // Exactly one storage name must belong to the file. Two entries give no answer, even when they
  // are equal.
  if (storage == r->fileStorage.end() || storage->second.size() != 1) return {};
  return storage->second.front();
}

std::string Index::resolveRouteOwner(std::string_view repo, std::string_view templatePath,
                                     std::string_view* in) const {
  constexpr std::string_view kTemplates = "app/templates/";
  const size_t at = templatePath.find(kTemplates);
  // The folder must start the path or follow a slash, so myapp/templates/ is refused.
  if (at == std::string_view::npos || (at > 0 && templatePath[at - 1] != '/')) return {};
  std::string_view name = templatePath.substr(at + kTemplates.size());
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // The dot counts only after the last slash, so a dot in a directory name does not cut the path
  // short.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) name = name.substr(0, dot);
  if (name.empty() || name.starts_with("components/") || repoOf(repo) == nullptr) return {};

  std::array<std::string_view, 4> names = {name};
  size_t count = 1;
  for (std::string_view suffix : {std::string_view("-loading"), std::string_view("-error"), std::string_view("/index")}) {
    // A loading, error or index template falls back to its parent route:
    // app/templates/posts/index.hbs gives posts/index and then posts. The size check keeps a name
    // made of nothing but the suffix from becoming empty.
    if (name.size() > suffix.size() && name.ends_with(suffix)) names[count++] = name.substr(0, name.size() - suffix.size());
  }
  std::string rel;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view m = names[i];
    // All four places are tried for one name before the shorter one, so a controller for
    // posts/index wins over a route for posts.
    std::string_view symbol = symbolFor(repo, rel, "routes/", m, "", templatePath, in);
    if (symbol.empty()) symbol = symbolFor(repo, rel, "controllers/", m, "", templatePath, in);
    if (symbol.empty()) symbol = symbolFor(repo, rel, "pods/", m, "/route", templatePath, in);
    if (symbol.empty()) symbol = symbolFor(repo, rel, "pods/", m, "/controller", templatePath, in);
    if (!symbol.empty()) return std::string(symbol);
  }
  return {};
}

void Index::addYieldHash(std::string_view repo, std::string_view owner, const std::vector<std::string_view>& entries) {
  Table<std::string> hash;
  for (std::string_view entry : entries) {
    // The split is at the first equals sign, so a value may contain more of them. Entries without
    // one are skipped, and of two entries with the same key the later one stays.
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    hash.insert_or_assign(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  auto r = repos_.find(repo);
  if (r == repos_.end()) r = repos_.emplace(std::string(repo), repoIndex{}).first;
  r->second.yieldHashes.insert_or_assign(std::string(owner), std::move(hash));
}

std::string Index::resolveContextual(std::string_view repo, std::string_view use, std::string_view near) const {
  const size_t hash = use.find('#');
  const repoIndex* r = repoOf(repo);
  if (hash == std::string_view::npos || r == nullptr) return {};
  std::string owner(use.substr(0, hash));
  const std::string_view key = use.substr(hash + 1);
  // A bare component name is resolved first; a dotted or slashed one is
  // already a symbol name.
  if (owner.find_first_of("./") == std::string::npos) owner = resolveInvocation(repo, owner, near);
  if (owner.empty()) return {};
  const auto yielded = r->yieldHashes.find(owner);
  if (yielded == r->yieldHashes.end()) return {};
  const auto value = yielded->second.find(key);
  if (value == yielded->second.end() || value->second.empty()) return {};
  // "@name": the extractor already resolved it to a symbol.
  if (value->second.front() == '@') return value->second.substr(1);
  // The prefix restricts the lookup to component folders, so a value like ui/header cannot end at
  // a helper or modifier. The root is still chosen by near, the file of the use.
  return resolveInvocation(repo, cat("component:", value->second), near);
}

// Runs one pass per kind of fact. Several passes may register the same file, which registerFile
// absorbs, so their order does not change which files are known.
Index buildIndex(const facts::Store& store) {
  Index index;
  const auto repoFor = [&index](const facts::Fact& f) -> Index::repoIndex& {
    auto r = index.repos_.find(f.repo.view());
    if (r == index.repos_.end()) r = index.repos_.emplace(f.repo.str(), Index::repoIndex{}).first;
    return r->second;
  };
  const facts::FactList all = store.FactsRef();
  for (const facts::Fact& f : all) {
    if (f.kind != "symbol") continue;
    Index::repoIndex& r = repoFor(f);
    index.registerFile(r, f.file);
    auto symbols = r.fileSymbols.find(f.file.view());
    if (symbols == r.fileSymbols.end()) symbols = r.fileSymbols.emplace(f.file.str(), std::vector<symbolInfo>{}).first;
    symbols->second.push_back(symbolInfo{
        f.name,
        f.PropBool("exported"),
        f.PropString("web_component") == "component",
        f.PropString("symbol_kind") == "class",
        !f.PropString("receiver").empty(),
        f.PropBool("ember_default_export"),
    });
  }
  for (const facts::Fact& f : all) {
    // A template gets a path but no symbols here. If uniqueFile settles on such a file, the chase
    // can answer only through a re-export.
    if (f.kind == "file_ref" && f.PropBool("ember_template")) index.registerFile(repoFor(f), f.file);
  }
  for (const facts::Fact& f : all) {
    if (f.kind != "dependency" || !f.PropBool("reexport") || f.file.empty()) continue;
    std::string target;
    for (const facts::Relation& r : f.Rels()) {
      // With several imports relations, the last one is kept.
      if (r.kind == "imports") target = r.target.str();
    }
    if (target.empty() || target.find("://") != std::string::npos) continue;
    // An addon's app/ tree re-exports from the addon by its package name:
    // lib/shared-ui/app/… forwarding to shared-ui/… means lib/shared-ui/addon/….
    const std::string_view file = f.file.view();
    if (const size_t lib = file.find("lib/"); lib != std::string_view::npos) {
      const std::string_view after = file.substr(lib + 4);
      const size_t slash = after.find('/');
      if (slash != std::string_view::npos && slash > 0) {
        const std::string_view addon = after.substr(0, slash);
        // The slash must directly follow the addon name, so shared-ui-kit/card is not taken for a
        // path in shared-ui. The size check comes first and keeps the index in range.
        if (target.size() > addon.size() && target.starts_with(addon) && target[addon.size()] == '/') {
          // For lib/shared-ui/app/components/card.js, the target shared-ui/components/card becomes
          // lib/shared-ui/addon/components/card. The new text is complete before it replaces
          // target, whose characters it is built from.
          target = cat(file.substr(0, lib + 4), addon, cat("/addon/", std::string_view(target).substr(addon.size() + 1)));
        }
      }
    }
    Index::repoIndex& r = repoFor(f);
    // Registering the forwarding file lets uniqueFile find it under app/; the chase then leads on
    // to the file that holds the symbol.
    index.registerFile(r, file);
    r.reexports.insert_or_assign(f.file.str(), std::move(target));
  }
  for (const facts::Fact& f : all) {
    if (f.kind != "symbol") continue;
    const base::Value* yielded = f.Prop("ember_yield_hash");
    if (yielded == nullptr) continue;
    const std::vector<std::string_view> entries = stringList(*yielded);
    // addYieldHash replaces the whole hash, so an empty list is held back and does not wipe one
    // stored earlier for the same name.
    if (!entries.empty()) index.addYieldHash(f.repo, f.name, entries);
  }
  for (const facts::Fact& f : all) {
    if (f.kind != "storage" || f.PropString("framework") != "ember-data") continue;
    Index::repoIndex& r = repoFor(f);
    index.registerFile(r, f.file);
    r.fileStorage[f.file.str()].push_back(f.name.str());
  }
  for (auto& [label, r] : index.repos_) {
    for (auto& [file, names] : r.fileStorage) std::sort(names.begin(), names.end());
  }
  return index;
}

}  // namespace tarvo::binders::emberresolver
