// Roles and plays out of an Ansible tree's paths and YAML.
#include "internal/extractors/ansibleextractor/ansible.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/base/sha256.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/map_files.h"
#include "internal/yamlnode/reader.h"
#include "internal/yamlnode/scalars.h"

namespace tarvo::ansibleextractor {
namespace {

constexpr std::string_view kAnsSkipDirs[] = {"node_modules", "vendor", "testdata", "dist",
                                             "build",        "tmp",    "log",      "coverage"};

bool ansHasYamlExt(std::string_view p) { return p.ends_with(".yml") || p.ends_with(".yaml"); }

// Whether a document can hold the key word at all: as written, spelled by
// a double-quoted scalar's hex escape ("\x68osts", "\u0068osts") or
// joined across an escaped line break, or in the UTF-16 or UTF-32 text
// YAML also reads, whose ASCII letters come with zero bytes. YAML's other
// escapes give no letter. A document that cannot is not parsed, as it
// gives nothing whatever its shape.
bool ansMayHoldKey(std::string_view text, std::string_view word) {
  if (text.find(word) != std::string_view::npos || text.find('\0') != std::string_view::npos) return true;
  for (size_t at = text.find('\\'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('\\', at + 1)) {
    const char next = text[at + 1];
    if (next == 'x' || next == 'u' || next == 'U' || next == '\n' || next == '\r') return true;
  }
  return false;
}

// The document's top-level list, entry by entry; false when it is too
// large, is no YAML, is not a list, or an entry fails decoding (then
// nothing of the file counts).
template <class Fn>
bool ansDecodeList(std::string_view text, Fn&& entry) {
  const base::Status st = yamlnode::Decode(text, [&](yamlnode::Reader& reader, const YAML::Node& doc) {
    const yamlnode::Key key;
    // An empty document decodes to no entries.
    if (doc.IsNull()) return;
    reader.ForEachItem(doc, key, [&](const YAML::Node& item, const yamlnode::Key& at) {
      if (item.IsNull()) return;
      if (!item.IsMap()) yamlnode::Fail(item, at, "expected a map, got " + yamlnode::Describe(item));
      entry(reader, item, at);
    });
  });
  return st.ok();
}

base::Result<std::string> ansRead(std::string_view root, std::string_view rel) {
  return factpath::ReadInRootAtMost(root, rel, detectnames::kMaxDocumentBytes);
}

// The "name" of an include_role or import_role mapping, when it is a
// non-empty text; a value that is not a mapping fails the file.
void ansRoleName(yamlnode::Reader& reader, const YAML::Node& n, const yamlnode::Key& key, std::string& out) {
  out.clear();
  if (n.IsNull()) return;
  reader.ForEachEntry(n, key, [&](std::string_view name, const YAML::Node& value, const yamlnode::Key&) {
    if (name == "name" && yamlnode::IsLooseText(value)) out = value.Scalar();
  });
}

struct ansPlay {
  std::string name;
  bool has_hosts = false;
  std::vector<std::string> roles;  // the referenced names, empty ones kept out
};

// The plays of a playbook's text; none when it fails to decode or holds no
// "hosts" key, without which no play counts.
std::vector<ansPlay> ansPlaysIn(std::string_view text) {
  std::vector<ansPlay> plays;
  if (!ansMayHoldKey(text, "hosts")) return plays;
  const bool ok = ansDecodeList(text, [&](yamlnode::Reader& reader, const YAML::Node& item, const yamlnode::Key& at) {
    ansPlay play;
    reader.ForEachEntry(item, at, [&](std::string_view key, const YAML::Node& value, const yamlnode::Key& vat) {
      if (key == "name") {
        yamlnode::ReadText(value, vat, play.name);
      } else if (key == "import_playbook") {
        std::string unused;
        yamlnode::ReadText(value, vat, unused);
      } else if (key == "hosts") {
        play.has_hosts = !value.IsNull();
      } else if (key == "roles") {
        play.roles.clear();
        if (value.IsNull()) return;
        reader.ForEachItem(value, vat, [&](const YAML::Node& el, const yamlnode::Key& eat) {
          if (yamlnode::IsLooseText(el)) {
            if (!el.Scalar().empty()) play.roles.push_back(el.Scalar());
          } else if (el.IsMap()) {
            reader.ForEachEntry(el, eat, [&](std::string_view k, const YAML::Node& v, const yamlnode::Key&) {
              if (k == "role" && yamlnode::IsLooseText(v) && !v.Scalar().empty()) play.roles.push_back(v.Scalar());
            });
          }
        });
      }
    });
    if (play.has_hosts) plays.push_back(std::move(play));
  });
  if (!ok) plays.clear();
  return plays;
}

// The role directory of a path: up to its first "roles/" (which must begin
// the path or follow a "/") and the next segment, when one follows; the
// name goes to name.
std::optional<std::string> ansRoleDir(std::string_view path, std::string& name) {
  const size_t at = path.find("roles/");
  if (at == std::string_view::npos || (at > 0 && path[at - 1] != '/')) return std::nullopt;
  const size_t start = at + 6;
  const size_t slash = path.find('/', start);
  if (slash == std::string_view::npos || slash == start) return std::nullopt;
  name = std::string(path.substr(start, slash - start));
  return std::string(path.substr(0, slash));
}

facts::Fact ansSymbol(std::string name, std::string file, std::string_view kind) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = std::move(name);
  f.file = std::move(file);
  f.SetProp("language", "ansible");
  f.SetProp("symbol_kind", "type");
  f.SetProp("ansible_kind", kind);
  f.SetProp("exported", true);
  return f;
}

}  // namespace

base::Result<bool> Extractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> Extractor::DetectFiles(std::string_view, const plugin::FileList& files) {
  for (const std::string& f : files) {
    if (detectnames::HasSegment(f, "roles") || detectnames::Base(f) == "ansible.cfg") return true;
  }
  return false;
}

std::vector<std::string> walkAnsibleFiles(std::string_view root) {
  std::vector<std::string> out = detectnames::WalkSkipping(
      factpath::Clean(root), [](std::string_view name, std::string_view) {
        return name.starts_with('.') ||
               std::find(std::begin(kAnsSkipDirs), std::end(kAnsSkipDirs), name) != std::end(kAnsSkipDirs);
      });
  std::erase_if(out, [](const std::string& p) { return !ansHasYamlExt(p) && !p.ends_with(".j2"); });
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// The role names of a task file's text (roleRefsInTasks); a text without
// the keys' common "_role" names none and is not parsed.
std::vector<std::string> ansRoleRefsIn(std::string_view text) {
  std::vector<std::string> names;
  if (!ansMayHoldKey(text, "_role")) return names;
  const bool ok = ansDecodeList(text, [&](yamlnode::Reader& reader, const YAML::Node& item, const yamlnode::Key& at) {
    std::string include, import;
    reader.ForEachEntry(item, at, [&](std::string_view key, const YAML::Node& value, const yamlnode::Key& vat) {
      if (key == "include_role") ansRoleName(reader, value, vat, include);
      if (key == "import_role") ansRoleName(reader, value, vat, import);
    });
    if (!include.empty()) names.push_back(include);
    if (!import.empty()) names.push_back(import);
  });
  if (!ok) return {};
  return names;
}

}  // namespace

std::vector<std::string> roleRefsInTasks(std::string_view root, std::string_view rel) {
  auto text = ansRead(root, rel);
  if (!text) return {};
  return ansRoleRefsIn(*text);
}

namespace {

// The paths one extraction walks and the roles they name: each role name's
// directory (a later path in sorted order wins a shared name) and the role
// each path belongs to, which is at most one: the one its first "roles/"
// names, when that role's directory is the one the index kept.
struct ansTree {
  std::vector<std::string> paths;
  std::map<std::string, std::string> index;
  std::vector<const std::string*> roleOf;  // into index's keys; null outside every kept role
};

ansTree ansScan(std::string_view root) {
  ansTree t;
  t.paths = walkAnsibleFiles(root);
  std::vector<std::optional<std::string>> named(t.paths.size());
  for (size_t i = 0; i < t.paths.size(); ++i) {
    std::string name;
    if (auto dir = ansRoleDir(t.paths[i], name)) {
      t.index[name] = *dir;
      named[i] = std::move(name);
    }
  }
  t.roleOf.assign(t.paths.size(), nullptr);
  for (size_t i = 0; i < t.paths.size(); ++i) {
    if (!named[i]) continue;
    const auto it = t.index.find(*named[i]);
    if (t.paths[i].starts_with(it->second + "/")) t.roleOf[i] = &it->first;
  }
  return t;
}

// A task file of a kept role, whose includes name the role's dependencies.
bool ansTaskFile(const ansTree& t, size_t i) {
  const std::string& p = t.paths[i];
  return t.roleOf[i] != nullptr && p.find("/tasks/") != std::string::npos && ansHasYamlExt(p);
}

// A YAML file outside every roles directory, read as a playbook.
bool ansPlaybookFile(std::string_view p) { return ansHasYamlExt(p) && p.find("roles/") == std::string_view::npos; }

// read(i, text or its error) for each task file and playbook of the tree,
// on the workers; the results by path index, empty for the other paths.
template <class R, class Read>
std::vector<R> ansReadEach(std::string_view root, const ansTree& t, Read&& read) {
  std::vector<size_t> docs;
  for (size_t i = 0; i < t.paths.size(); ++i) {
    if (ansTaskFile(t, i) || ansPlaybookFile(t.paths[i])) docs.push_back(i);
  }
  std::vector<R> got = parallel::MapFiles(base::Context::background(), docs,
                                          [&](size_t i) { return read(i, ansRead(root, t.paths[i])); });
  std::vector<R> out(t.paths.size());
  for (size_t k = 0; k < docs.size(); ++k) out[docs[k]] = std::move(got[k]);
  return out;
}

// What a task file or playbook gives: the role names a task file includes,
// the plays of a playbook.
struct ansDoc {
  std::vector<std::string> refs;
  std::vector<ansPlay> plays;
};

}  // namespace

base::Result<std::string> Extractor::InputDigest(std::string_view root) {
  const ansTree t = ansScan(root);
  // The same read the decoding makes: a file it cannot read counts by its
  // error, as it gives nothing either way.
  const std::vector<std::string> read =
      ansReadEach<std::string>(root, t, [](size_t, const base::Result<std::string>& text) {
        return text ? base::sha256_hex(*text) : "unread: " + text.error().message();
      });
  constexpr std::string_view kZero{"\0", 1};
  base::Sha256 h;
  for (size_t i = 0; i < t.paths.size(); ++i) h.update(t.paths[i]).update(kZero).update(read[i]).update(kZero);
  return h.finish_hex();
}

base::Result<plugin::FactList> Extractor::Extract(const base::Context&, std::string_view root,
                                                  const plugin::FileList&) {
  const ansTree t = ansScan(root);
  const std::vector<std::string>& paths = t.paths;
  const std::map<std::string, std::string>& index = t.index;
  // Each document is decoded on the workers; what it gives is taken in path
  // order below, as a reading in turn takes it.
  std::vector<ansDoc> docs = ansReadEach<ansDoc>(root, t, [&](size_t i, const base::Result<std::string>& text) {
    ansDoc doc;
    if (!text) return doc;
    if (ansTaskFile(t, i)) doc.refs = ansRoleRefsIn(*text);
    if (ansPlaybookFile(paths[i])) doc.plays = ansPlaysIn(*text);
    return doc;
  });

  std::map<std::string, int64_t> templates;
  std::map<std::string, std::set<std::string>> deps;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (t.roleOf[i] == nullptr) continue;
    const std::string& name = *t.roleOf[i];
    if (paths[i].ends_with(".j2")) ++templates[name];
    for (std::string& ref : docs[i].refs) {
      if (ref != name && index.contains(ref)) deps[name].insert(std::move(ref));
    }
  }

  plugin::FactList out;
  for (const auto& [name, dir] : index) {
    facts::Fact module;
    module.kind = "module";
    module.name = dir;
    module.file = dir;
    module.SetProp("language", "ansible");
    out.push_back(std::move(module));

    facts::Fact sym = ansSymbol(dir + "." + name, dir, "role");
    if (auto tc = templates.find(name); tc != templates.end()) sym.SetProp("template_count", tc->second);
    sym.AddRelation("declares", dir);
    if (auto d = deps.find(name); d != deps.end()) {
      for (const std::string& dep : d->second) sym.AddRelation("depends_on", index.at(dep) + "." + dep);
    }
    out.push_back(std::move(sym));
  }

  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& p = paths[i];
    if (docs[i].plays.empty()) continue;
    const std::string dir = factpath::Dir(p);
    for (const ansPlay& play : docs[i].plays) {
      std::string name = play.name;
      if (name.empty()) {
        name = std::string(detectnames::Base(p));
        if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
      }
      facts::Fact sym = ansSymbol(dir == "." ? name : dir + "." + name, p, "play");
      if (dir != ".") sym.AddRelation("declares", dir);
      for (const std::string& ref : play.roles) {
        if (auto r = index.find(ref); r != index.end()) sym.AddRelation("depends_on", r->second + "." + ref);
      }
      out.push_back(std::move(sym));
    }
  }
  return out;
}

}  // namespace tarvo::ansibleextractor
