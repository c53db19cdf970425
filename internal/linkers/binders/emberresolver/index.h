// The Ember resolver index: answers which fact implements a name written in
// Ember code (an invoked component, helper or modifier, an injected service,
// a route's template, a model, an attribute transform, a yielded component)
// the way Ember's resolver does, by file-path conventions: the classic
// layout under app/, the pods layout under app/pods/, and in-repository
// engines and addons under lib/<name>/addon/. It knows only the files that
// facts name, never reads a file, and confines every lookup to one
// repository label. An ambiguous answer is no answer: every lookup returns
// one symbol (or ember-data storage) name, or the empty text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"
#include "internal/base/value.h"
#include "internal/facts/store.h"

namespace tarvo::binders::emberresolver {

// A string-list prop: a list of texts, or the text elements of a list of
// values (as after a read-back); empty for anything else.
std::vector<std::string_view> stringList(const base::Value& v);

// One symbol fact as the index sees it.
struct symbolInfo {
  base::Str name;
  bool exported = false;
  bool component = false;      // `web_component` "component"
  bool klass = false;          // `symbol_kind` "class"
  bool receiver = false;       // a member of a type
  bool defaultExport = false;  // `ember_default_export`
};

// The dashed lower-case form of a class-style name: UserCard gives
// user-card, XMLParser x-m-l-parser.
std::string dasherize(std::string_view s);

// The engine or addon tree ("…/lib/<name>/addon", a prefix of the path)
// that holds a path, or empty.
std::string_view engineTreeOf(std::string_view path);

// base::StrHash without noexcept: the standard library then keeps each
// key's hash beside it, so a probe that walks a bucket compares hashes
// instead of hashing every stored key again.
struct KeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

class Index {
 public:
  template <class V>
  using Table = std::unordered_map<std::string, V, KeyHash, base::StrEq>;

  // The one known file that a path relative to the app root and without
  // extension ("components/user-card") denotes; near is the file the lookup
  // runs for (it picks the root and is never itself the answer), or empty.
  // The text lives as long as the index.
  std::string_view uniqueFile(std::string_view repo, std::string_view rel, std::string_view near) const;
  // The file's primary symbol, following re-exports from depth (callers pass
  // 0) for at most three hops. The text lives as long as the index. Where in
  // is given, a found symbol's own file is written there (as long-lived):
  // two files may hold symbols of one name, and what a binder learns of a
  // symbol belongs to the one in that file.
  std::string_view primarySymbolChase(std::string_view repo, std::string_view file, int depth,
                                      std::string_view* in = nullptr) const;

  std::string resolveInvocation(std::string_view repo, std::string_view invocation, std::string_view near,
                                std::string_view* in = nullptr) const;
  std::string resolveService(std::string_view repo, std::string_view name) const;
  std::string resolveTransform(std::string_view repo, std::string_view name) const;
  std::string resolveModel(std::string_view repo, std::string_view name) const;
  std::string resolveRouteOwner(std::string_view repo, std::string_view templatePath,
                                std::string_view* in = nullptr) const;
  // Replaces the owner's yield hash with the "key=value" entries.
  void addYieldHash(std::string_view repo, std::string_view owner, const std::vector<std::string_view>& entries);
  // "Base#Key": the component that Base yields under Key.
  std::string resolveContextual(std::string_view repo, std::string_view use, std::string_view near) const;

 private:
  friend Index buildIndex(const facts::Store& store);

  // What the index knows of one repository; paths and names as the facts
  // write them.
  struct repoIndex {
    std::unordered_set<std::string, KeyHash, base::StrEq> files;
    // Known paths by base name, grouped by the stem before one of the
    // resolver's extensions and then by that extension (in extension-list
    // order), each list in order of first registration: one probe finds a
    // base name's every form.
    Table<std::array<std::vector<std::string>, 5>> byBase;
    Table<std::vector<symbolInfo>> fileSymbols;
    Table<std::vector<std::string>> fileStorage;  // sorted bytewise
    Table<std::string> reexports;                 // forwarded path, without extension
    Table<Table<std::string>> yieldHashes;        // owner -> key -> component reference
  };

  const repoIndex* repoOf(std::string_view repo) const;
  void registerFile(repoIndex& r, std::string_view file);
  // The primary symbol among the file's own symbols, empty when none
  // qualifies; nullopt when the file has no symbols.
  static std::optional<std::string_view> ownPrimary(const repoIndex& r, std::string_view file);
  // The primary symbol of the unique file for rel (a, b and c joined).
  std::string_view symbolFor(std::string_view repo, std::string& rel, std::string_view a, std::string_view b,
                             std::string_view c, std::string_view near, std::string_view* in = nullptr) const;

  Table<repoIndex> repos_;
};

// A fresh index over the store's symbols, templates, re-exports, yield
// hashes and ember-data storage facts.
Index buildIndex(const facts::Store& store);

}  // namespace tarvo::binders::emberresolver
