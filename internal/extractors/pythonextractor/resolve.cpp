// Import resolution, call-target resolution and re-exports.
//
// Everything here is computation over the paths of the run's Python files and
// the facts the walks produced: no file is read and nothing fails. The module
// path machinery (package directories, suffix indexes, importable roots) is
// shared by every cross-file pass that turns a dotted Python name into a
// repository path.
#include <algorithm>
#include <future>
#include <unordered_map>
#include <unordered_set>

#include "internal/extractors/pythonextractor/ioprim.h"
#include "internal/extractors/pythonextractor/walker.h"
#include "internal/parallel/map_files.h"

namespace tarvo::pythonextractor {

namespace {

std::vector<std::string_view> pyresSplit(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t i = s.find(sep, start);
    if (i == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, i - start));
    start = i + 1;
  }
}

std::string pyresJoin(const std::vector<std::string_view>& parts, size_t from, size_t to, char sep) {
  std::string out;
  for (size_t i = from; i < to; ++i) {
    if (i > from) out += sep;
    out.append(parts[i]);
  }
  return out;
}

bool pyresIsInitFile(std::string_view file) { return file == "__init__.py" || file.ends_with("/__init__.py"); }

// Fewer "/" first, then ascending bytes.
bool pyresShallower(const std::string& a, const std::string& b) {
  auto na = std::count(a.begin(), a.end(), '/');
  auto nb = std::count(b.begin(), b.end(), '/');
  if (na != nb) return na < nb;
  return a < b;
}

// The first path of the list that is not the importer's directory.
const std::string* pyresFirstOther(const StringList* list, std::string_view importerDir) {
  if (list == nullptr) return nullptr;
  for (const auto& p : *list) {
    if (p != importerDir) return &p;
  }
  return nullptr;
}

// The text elements of a list prop, whether stored as texts or as values.
StringList pyresStrings(const base::Value* v) {
  StringList out;
  if (v == nullptr) return out;
  if (const auto* sl = v->as_string_list()) {
    for (const auto& s : *sl) out.push_back(s.str());
  } else if (const auto* vl = v->as_list()) {
    for (const auto& e : *vl) {
      if (const auto* s = e.as_string()) out.push_back(s->str());
    }
  }
  return out;
}

// The first "imports" relation's target, or empty.
std::string pyresFirstImport(const facts::Fact& f) {
  for (const auto& r : f.Rels()) {
    if (r.kind == "imports") return r.target.str();
  }
  return {};
}

// Facts per task of the target passes: each fact is resolved on its own.
constexpr size_t kResolveChunk = 256;
// Facts per range of the scans that pick a pass's few facts out of all.
constexpr size_t kScanChunk = 2048;

StringSet pyresKnownSymbols(const FactVec& facts) {
  StringSet known;
  for (const auto& f : facts) {
    if (f.kind == "symbol") known.emplace(f.name.view());
  }
  return known;
}

}  // namespace

const StringSet& pyStdlibModules() {
  static const StringSet t = {
      "__future__", "abc", "argparse", "array", "ast", "asyncio", "base64", "bisect", "builtins", "bz2",
      "calendar", "cgi", "cmath", "cmd", "codecs", "collections", "concurrent", "configparser", "contextlib",
      "contextvars", "copy", "copyreg", "csv", "ctypes", "dataclasses", "datetime", "decimal", "difflib", "dis",
      "doctest", "email", "encodings", "enum", "errno", "faulthandler", "fcntl", "filecmp", "fileinput",
      "fnmatch", "fractions", "ftplib", "functools", "gc", "getopt", "getpass", "gettext", "glob", "graphlib",
      "gzip", "hashlib", "heapq", "hmac", "html", "http", "imaplib", "importlib", "inspect", "io", "ipaddress",
      "itertools", "json", "keyword", "linecache", "locale", "logging", "lzma", "mailbox", "marshal", "math",
      "mimetypes", "mmap", "multiprocessing", "numbers", "operator", "os", "pathlib", "pdb", "pickle",
      "pickletools", "pkgutil", "platform", "plistlib", "posixpath", "pprint", "profile", "pstats", "pty", "pwd",
      "py_compile", "queue", "quopri", "random", "re", "reprlib", "resource", "runpy", "sched", "secrets",
      "select", "selectors", "shelve", "shlex", "shutil", "signal", "site", "smtplib", "socket", "socketserver",
      "sqlite3", "ssl", "stat", "statistics", "string", "stringprep", "struct", "subprocess", "symtable", "sys",
      "sysconfig", "tarfile", "tempfile", "termios", "textwrap", "threading", "time", "timeit", "tkinter",
      "token", "tokenize", "tomllib", "trace", "traceback", "tracemalloc", "tty", "types", "typing",
      "unicodedata", "unittest", "urllib", "uuid", "venv", "warnings", "wave", "weakref", "webbrowser", "xml",
      "xmlrpc", "zipapp", "zipfile", "zipimport", "zlib", "zoneinfo", "antigravity", "atexit", "bdb",
      "binascii", "cProfile", "code", "codeop", "colorsys", "compileall", "curses", "dbm", "ensurepip",
      "genericpath", "grp", "idlelib", "modulefinder", "msvcrt", "netrc", "nt", "ntpath", "nturl2path", "opcode",
      "optparse", "poplib", "posix", "pyclbr", "pydoc", "pydoc_data", "pyexpat", "readline", "rlcompleter",
      "sre_compile", "sre_constants", "sre_parse", "syslog", "tabnanny", "this", "turtle", "turtledemo",
      "winreg", "winsound", "wsgiref",
  };
  return t;
}

const StringList* suffixIndex::find(std::string_view suffix) const {
  auto it = bySuffix.find(std::string(suffix));
  return it == bySuffix.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------
// Module paths.

StringSet packageDirs(const StringList& files) {
  StringSet out;
  for (const auto& f : files) {
    if (f == "__init__.py") {
      out.emplace("");
    } else if (f.ends_with("/__init__.py")) {
      out.emplace(f.substr(0, f.size() - std::string_view("/__init__.py").size()));
    }
  }
  return out;
}

suffixIndex buildSuffixIndex(const StringSet& paths, const StringSet& pkgDirs) {
  suffixIndex idx;
  for (const auto& path : paths) {
    if (path.empty() || path == ".") continue;
    auto segs = pyresSplit(path, '/');
    // A suffix is importable only from a directory that could stand on the
    // import path, that is, one that is not itself a package.
    std::string prefix;
    for (size_t i = 0; i < segs.size(); ++i) {
      if (i == 0 || !pkgDirs.contains(prefix)) {
        idx.bySuffix[pyresJoin(segs, i, segs.size(), '.')].push_back(path);
      }
      if (i > 0) prefix += '/';
      prefix.append(segs[i]);
    }
  }
  for (auto& [key, list] : idx.bySuffix) {
    std::sort(list.begin(), list.end(), pyresShallower);
    list.erase(std::unique(list.begin(), list.end()), list.end());
  }
  return idx;
}

StringSet importableRoots(const StringSet& paths, const StringSet& pkgDirs) {
  StringSet roots;
  for (const auto& path : paths) {
    auto segs = pyresSplit(path, '/');
    std::string prefix;
    for (size_t i = 0; i < segs.size(); ++i) {
      if (!segs[i].empty() && segs[i] != "." && (i == 0 || !pkgDirs.contains(prefix))) {
        roots.emplace(segs[i]);
      }
      if (i > 0) prefix += '/';
      prefix.append(segs[i]);
    }
  }
  return roots;
}

std::string_view firstSeg(std::string_view dotted) { return dotted.substr(0, dotted.find('.')); }

std::string parentDir(std::string_view dir) {
  if (dir.empty() || dir == ".") return ".";
  size_t i = dir.rfind('/');
  if (i == std::string_view::npos) return ".";
  return std::string(dir.substr(0, i));
}

std::pair<std::string, bool> resolveRelative(std::string_view target, std::string_view dir) {
  size_t n = 0;
  while (n < target.size() && target[n] == '.') ++n;
  if (n == 0) return {"", false};
  std::string rest(target.substr(n));
  std::string base = dir.empty() ? std::string(".") : std::string(dir);
  for (size_t i = 1; i < n; ++i) base = parentDir(base);
  if (!rest.empty()) {
    std::replace(rest.begin(), rest.end(), '.', '/');
    base = base == "." ? rest : base + "/" + rest;
  }
  if (base.empty()) base = ".";
  return {base, true};
}

std::string resolveModuleExact(std::string_view dotted, const suffixIndex& modIndex, const StringSet& roots,
                               std::string_view importerDir) {
  if (dotted.empty()) return {};
  auto first = firstSeg(dotted);
  if (pyStdlibModules().contains(first) || !roots.contains(first)) return {};
  const std::string* p = pyresFirstOther(modIndex.find(dotted), importerDir);
  return p ? *p : std::string();
}

std::pair<std::string, bool> resolveAbsolute(std::string_view dotted, const suffixIndex& dirIndex,
                                             const StringSet& roots, std::string_view importerDir,
                                             const suffixIndex* modIndex, size_t* matchedNames,
                                             const std::function<bool(std::string_view, size_t)>& accept) {
  if (dotted.empty()) return {"", false};
  auto segs = pyresSplit(dotted, '.');
  if (pyStdlibModules().contains(segs[0]) || !roots.contains(segs[0])) return {"", false};
  static const suffixIndex kNoModules;
  const suffixIndex& mods = modIndex ? *modIndex : kNoModules;
  const auto take = [&](const std::string& p, size_t k) { return p != importerDir && (!accept || accept(p, k)); };
  // Longer names first; at each length the module file before the directory.
  for (size_t k = segs.size(); k >= 1; --k) {
    std::string key = pyresJoin(segs, 0, k, '.');
    if (matchedNames != nullptr) *matchedNames = k;
    if (const StringList* list = mods.find(key)) {
      for (const std::string& p : *list) {
        if (take(p, k)) return {p, true};
      }
    }
    if (const StringList* dirs = dirIndex.find(key)) {
      bool other = false;
      for (const std::string& p : *dirs) {
        if (p == importerDir) continue;
        other = true;
        if (take(p, k)) return {p, true};
      }
      if (other) continue;
      if (matchedNames != nullptr) *matchedNames = 0;
      // The importer's own package: a module file inside it, or nothing.
      return {resolveSelfFileModule(segs, mods, importerDir), true};
    }
  }
  return {"", false};
}

std::string resolveSelfFileModule(const std::vector<std::string_view>& segments, const suffixIndex& modIndex,
                                  std::string_view importerDir) {
  if (modIndex.bySuffix.empty()) return {};
  std::string inside = std::string(importerDir) + "/";
  for (size_t k = segments.size(); k >= 1; --k) {
    const StringList* list = modIndex.find(pyresJoin(segments, 0, k, '.'));
    if (list == nullptr) continue;
    for (const auto& p : *list) {
      if (p != importerDir && p.starts_with(inside)) return p;
    }
  }
  return {};
}

namespace {

// The directories an absolute import is looked up from, as Python's path
// would hold them: the importer's own root (the parent of its outermost
// package), the repository root, the importer's directory and those above
// it, a directory named src, site-packages or dist-packages, and every
// project directory (one holding pyproject.toml, setup.py or setup.cfg,
// installed as a whole).
class pyImportRoots {
 public:
  pyImportRoots(const StringSet& dirs, const StringSet& modules, const StringSet& pkgDirs,
                const StringSet& projectDirs)
      : dirs_(dirs), modules_(modules), pkgDirs_(pkgDirs), projectDirs_(projectDirs) {
    for (const std::string& d : dirs) {
      for (std::string cur = d; cur != "." && !cur.empty(); cur = parentDir(cur)) {
        if (!present_.insert(cur).second) break;
      }
    }
  }

  // The directory that makes the importer's package importable: the parent
  // of the outermost package around it; empty when its directory is no
  // package.
  std::string importerRoot(std::string_view importerDir) const {
    if (importerDir == "." || !pkgDirs_.contains(importerDir)) return {};
    std::string top(importerDir);
    for (std::string up = parentDir(top); up != "." && pkgDirs_.contains(up); up = parentDir(up)) top = up;
    return parentDir(top);
  }

  // The import looked up under one root: the longest name that is a module
  // file or a directory of Python files, the module file first; found is
  // false when the root does not hold the first name at all. matched is set
  // to the number of names the path stands for.
  std::pair<std::string, bool> under(std::string_view root, const std::vector<std::string_view>& segs,
                                     std::string_view importerDir, const suffixIndex& modIndex,
                                     size_t& matched) const {
    const auto at = [&](size_t k) {
      std::string p = root == "." ? std::string() : std::string(root) + "/";
      return p + pyresJoin(segs, 0, k, '/');
    };
    matched = 0;
    const std::string top = at(1);
    if (!modules_.contains(top) && !present_.contains(top)) return {"", false};
    for (size_t k = segs.size(); k >= 1; --k) {
      const std::string p = at(k);
      matched = k;
      if (modules_.contains(p)) return {p, true};
      if (!dirs_.contains(p)) continue;
      if (p != importerDir) return {p, true};
      matched = 0;
      return {resolveSelfFileModule(segs, modIndex, importerDir), true};
    }
    matched = 0;
    return {"", true};
  }

  // Whether a path found for the import by its suffix alone may stand for
  // it: the directory it hangs from is on the import path. A package in a
  // directory elsewhere (scripts/packaging, tools/requests) does not hide
  // an installed package of that name.
  bool suffixMatchHolds(std::string_view found, size_t keySegments, std::string_view importerDir) const {
    const std::vector<std::string_view> parts = pyresSplit(found, '/');
    if (keySegments > parts.size()) return true;
    const size_t rootLen = parts.size() - keySegments;
    if (rootLen == 0) return true;
    const std::string root = pyresJoin(parts, 0, rootLen, '/');
    const std::string_view last = parts[rootLen - 1];
    if (last == "src" || last == "site-packages" || last == "dist-packages" || projectDirs_.contains(root)) {
      return true;
    }
    return importerDir == root || importerDir.starts_with(root + "/");
  }

  // Whether a directory the import found stands for it. A directory
  // without __init__.py is a namespace portion, which Python takes only
  // when no installed package of the name exists: it stands for the import
  // only when it holds what the import asks for, every dotted name and,
  // for a from-import, one of the names imported (alembic/ beside
  // alembic/versions/ does not take `from alembic import op`).
  bool standsFor(std::string_view found, size_t matched, size_t segments, const StringList& names) const {
    if (found.empty() || modules_.contains(found) || !dirs_.contains(found) || pkgDirs_.contains(found)) return true;
    if (matched < segments) return false;
    if (names.empty()) return true;
    for (const std::string& n : names) {
      const std::string inside = std::string(found) + "/" + n;
      if (modules_.contains(inside) || present_.contains(inside)) return true;
    }
    return false;
  }

  bool isNamespaceDir(std::string_view dir) const { return dirs_.contains(dir) && !pkgDirs_.contains(dir); }

 private:
  const StringSet& dirs_;
  const StringSet& modules_;
  const StringSet& pkgDirs_;
  const StringSet& projectDirs_;
  StringSet present_;  // every directory that holds Python files below it
};

// The names a from-import takes (its bindings' imported names).
StringList pyImportedNames(const facts::Fact& f) {
  StringList out;
  if (!f.PropBool("from")) return out;
  const base::Value* v = f.Prop("bindings");
  const base::StringMap* m = v == nullptr ? nullptr : v->as_string_map();
  if (m == nullptr) return out;
  for (const auto& [local, imported] : *m) out.push_back(imported.str());
  return out;
}

}  // namespace

pyPathIndexes pyPathIndexes::Build(const StringSet& dirs, const StringSet& modules, const StringSet& pkgDirs) {
  pyPathIndexes idx;
  auto dirIndex = std::async(std::launch::async, [&] { return buildSuffixIndex(dirs, pkgDirs); });
  auto dirRoots = std::async(std::launch::async, [&] { return importableRoots(dirs, pkgDirs); });
  auto modRoots = std::async(std::launch::async, [&] { return importableRoots(modules, pkgDirs); });
  idx.modIndex = buildSuffixIndex(modules, pkgDirs);
  idx.dirIndex = dirIndex.get();
  idx.dirRoots = dirRoots.get();
  idx.modRoots = modRoots.get();
  return idx;
}

void resolveImports(FactVec& facts, const StringSet& dirs, const StringSet& modules, const StringSet& pkgDirs,
                    const StringSet& projectDirs) {
  resolveImports(facts, pyPathIndexes::Build(dirs, modules, pkgDirs), dirs, modules, pkgDirs, projectDirs);
}

void resolveImports(FactVec& facts, const pyPathIndexes& paths, const StringSet& dirs, const StringSet& modules,
                    const StringSet& pkgDirs, const StringSet& projectDirs) {
  const suffixIndex& dirIndex = paths.dirIndex;
  const suffixIndex& modIndex = paths.modIndex;
  // Roots come from the directories here, unlike the call-target passes.
  const StringSet& roots = paths.dirRoots;
  const pyImportRoots importRoots(dirs, modules, pkgDirs, projectDirs);
  // An absolute import: under the importer's own root first, else by the
  // path suffix, so long as what the suffix finds may stand for it.
  const auto resolveFrom = [&](std::string_view target, std::string_view importerDir,
                               const StringList& names) -> std::pair<std::string, bool> {
    const std::vector<std::string_view> segs = pyresSplit(target, '.');
    if (target.empty() || pyStdlibModules().contains(segs[0])) return {"", false};
    const auto holds = [&](const std::pair<std::string, bool>& found, size_t matched) {
      if (!found.second) return false;
      if (matched == 0) {
        // The importer's own directory: a namespace one must hold a name.
        return !found.first.empty() || !importRoots.isNamespaceDir(importerDir) ||
               importRoots.standsFor(importerDir, segs.size(), segs.size(), names);
      }
      return importRoots.standsFor(found.first, matched, segs.size(), names);
    };
    if (const std::string root = importRoots.importerRoot(importerDir); !root.empty()) {
      size_t matched = 0;
      if (auto found = importRoots.under(root, segs, importerDir, modIndex, matched); found.second) {
        return holds(found, matched) ? found : std::pair<std::string, bool>{"", false};
      }
    }
    // The first path of the suffix that may stand for the import.
    const auto accept = [&](std::string_view p, size_t k) {
      return importRoots.suffixMatchHolds(p, k, importerDir) && importRoots.standsFor(p, k, segs.size(), names);
    };
    size_t matched = 0;
    auto found = resolveAbsolute(target, dirIndex, roots, importerDir, &modIndex, &matched, accept);
    return holds(found, matched) ? found : std::pair<std::string, bool>{"", false};
  };
  // Each import is resolved on its own, so the facts are spread over the
  // worker threads.
  const auto resolveOne = [&](facts::Fact& f) {
    if (f.kind != "dependency") return;
    std::string importerDir = pyDirOf(f.file.view());
    const StringList names = pyImportedNames(f);
    for (size_t i = 0; i < f.Rels().size(); ++i) {
      if (f.Rels()[i].kind != "imports") continue;
      std::string target = f.Rels()[i].target.str();
      std::string rewritten;
      const char* source = "internal";
      if (target.starts_with(".")) {
        auto [p, ok] = resolveRelative(target, importerDir);
        if (ok && !p.empty() && p != importerDir) rewritten = p;
      } else {
        auto [p, ok] = resolveFrom(target, importerDir, names);
        if (ok) {
          rewritten = p;
        } else {
          source = pyStdlibModules().contains(firstSeg(target)) ? "stdlib" : "external";
        }
      }
      if (!rewritten.empty() && rewritten != target) f.relations.mut()[i].target = rewritten;
      f.SetProp("source", source);
    }
  };
  parallel::ForEachChunk(facts.size(), kResolveChunk, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) resolveOne(facts[i]);
  });
}

// ---------------------------------------------------------------------------
// Re-exports.

std::string reexportIndex::lookup(std::string_view dottedModule, std::string_view name, const StringSet& roots,
                                  std::string_view importerDir) const {
  if (byDir.empty()) return {};
  auto [dir, ok] = resolveAbsolute(dottedModule, dirs, roots, importerDir, nullptr);
  if (dir.empty()) return {};
  auto d = byDir.find(dir);
  if (d == byDir.end()) return {};
  auto n = d->second.find(name);
  return n == d->second.end() ? std::string() : n->second;
}

bool isDottedCallTarget(std::string_view t) {
  return t.find('.') != std::string_view::npos && t.find('/') == std::string_view::npos;
}

reexportIndex buildReexportIndex(const FactVec& facts, const StringSet& pkgDirs) {
  reexportIndex idx;
  std::set<std::pair<std::string, std::string>> ambiguous;
  for (const auto& f : facts) {
    if (f.kind != "dependency" || !pyresIsInitFile(f.file.view())) continue;
    StringList names = pyresStrings(f.Prop("reexports"));
    if (names.empty()) continue;
    std::string target = pyresFirstImport(f);
    if (target.empty() || target.find('/') == std::string::npos) continue;
    std::string dir = pyDirOf(f.file.view());
    for (const auto& name : names) {
      if (name.empty()) continue;
      auto& entries = idx.byDir[dir];
      auto it = entries.find(name);
      if (it != entries.end() && it->second != target) {
        ambiguous.emplace(dir, name);
      } else if (!ambiguous.contains({dir, name})) {
        entries[name] = target;
      }
    }
  }
  for (const auto& [dir, name] : ambiguous) idx.byDir[dir].erase(name);
  // A name defined in the package itself wins over any re-export of it.
  for (const auto& f : facts) {
    if (f.kind != "symbol" || !pyresIsInitFile(f.file.view())) continue;
    std::string_view file = f.file.view();
    std::string mod(file.substr(0, file.size() - 3));
    std::string_view name = f.name.view();
    if (name.size() <= mod.size() + 1 || !name.starts_with(mod) || name[mod.size()] != '.') continue;
    std::string_view top = firstSeg(name.substr(mod.size() + 1));
    idx.byDir[pyDirOf(file)][std::string(top)] = mod;
  }
  StringSet withEntries;
  for (auto it = idx.byDir.begin(); it != idx.byDir.end();) {
    if (it->second.empty()) {
      it = idx.byDir.erase(it);
    } else {
      withEntries.insert(it->first);
      ++it;
    }
  }
  idx.dirs = buildSuffixIndex(withEntries, pkgDirs);
  return idx;
}

// ---------------------------------------------------------------------------
// Call targets.

std::pair<std::string, bool> resolveDottedTarget(std::string_view target, const suffixIndex& modIndex,
                                                 const StringSet& roots, std::string_view importerDir,
                                                 const reexportIndex& reexports, const StringSet& known) {
  size_t last = target.rfind('.');
  if (last == std::string_view::npos || last == 0) return {std::string(target), true};
  for (size_t j = last; j > 0 && j != std::string_view::npos; j = target.rfind('.', j - 1)) {
    std::string_view module = target.substr(0, j);
    std::string_view rest = target.substr(j + 1);
    bool single = rest.find('.') == std::string_view::npos;
    std::string m = resolveModuleExact(module, modIndex, roots, importerDir);
    if (!m.empty()) {
      std::string cand = m + "." + std::string(rest);
      if (single || known.contains(cand)) return {cand, true};
    }
    std::string r = reexports.lookup(module, firstSeg(rest), roots, importerDir);
    if (!r.empty()) {
      std::string cand = r + "." + std::string(rest);
      if (single || known.contains(cand)) return {cand, true};
    }
  }
  auto first = firstSeg(target);
  if (!roots.contains(first) || pyStdlibModules().contains(first)) return {"", false};
  return {std::string(target), true};
}

std::string methodOfGlobal(std::string_view target, const StringMap& globals, const suffixIndex& modIndex,
                           const StringSet& roots, std::string_view importerDir, const reexportIndex& reexports) {
  size_t last = target.rfind('.');
  if (last == std::string_view::npos || last == 0) return {};
  size_t second = target.rfind('.', last - 1);
  if (second == std::string_view::npos || second == 0) return {};
  std::string module(target.substr(0, second));
  std::string global(target.substr(second + 1, last - second - 1));
  std::string_view method = target.substr(last + 1);
  for (const std::string& cand : {module, module + ".__init__"}) {
    std::string mp = resolveModuleExact(cand, modIndex, roots, importerDir);
    if (mp.empty()) continue;
    auto it = globals.find(mp + "." + global);
    if (it != globals.end()) return it->second + "." + std::string(method);
  }
  std::string p = reexports.lookup(module, global, roots, importerDir);
  if (!p.empty()) {
    auto it = globals.find(p + "." + global);
    if (it != globals.end()) return it->second + "." + std::string(method);
  }
  return {};
}

namespace {

// Resolves the call targets of one fact, knowing its directory.
struct pyresTargetResolver {
  const suffixIndex& modIndex;
  const StringSet& roots;
  const reexportIndex& reexports;
  const StringSet& known;
  const StringMap* globals;
  std::string dir;

  std::pair<std::string, bool> operator()(std::string_view target) const {
    auto [s, ok] = resolveDottedTarget(target, modIndex, roots, dir, reexports, known);
    if (!ok || known.contains(s)) return {s, ok};
    if (globals == nullptr || globals->empty()) return {s, ok};
    std::string g = methodOfGlobal(target, *globals, modIndex, roots, dir, reexports);
    if (g.empty()) return {s, ok};
    auto [s2, ok2] = resolveDottedTarget(g, modIndex, roots, dir, reexports, known);
    // A method of an outside type: its caller files it for I/O classification.
    if (!ok2) return {g, false};
    if (known.contains(s2)) return {s2, true};
    return {s, ok};
  }
};

}  // namespace

pyTargetIndexes pyTargetIndexes::Build(const FactVec& facts, const StringSet& modules, const StringSet& pkgDirs) {
  return Build(facts, buildSuffixIndex(modules, pkgDirs), importableRoots(modules, pkgDirs), pkgDirs);
}

pyTargetIndexes pyTargetIndexes::Build(const FactVec& facts, suffixIndex modIndex, StringSet roots,
                                       const StringSet& pkgDirs) {
  // Two independent reads of the facts, side by side.
  pyTargetIndexes idx;
  idx.modIndex = std::move(modIndex);
  idx.roots = std::move(roots);
  auto reexports = std::async(std::launch::async, [&] { return buildReexportIndex(facts, pkgDirs); });
  idx.known = pyresKnownSymbols(facts);
  idx.reexports = reexports.get();
  return idx;
}

void resolveCallTargetsWith(FactVec& facts, const StringSet& modules, const StringSet& pkgDirs,
                            const StringMap* globals) {
  resolveCallTargetsWith(facts, pyTargetIndexes::Build(facts, modules, pkgDirs), globals);
}

void resolveImplementsTargets(FactVec& facts, const StringSet& modules, const StringSet& pkgDirs) {
  resolveImplementsTargets(facts, pyTargetIndexes::Build(facts, modules, pkgDirs));
}

void resolveCallTargetsWith(FactVec& facts, const pyTargetIndexes& idx, const StringMap* globals) {
  const suffixIndex& modIndex = idx.modIndex;
  const StringSet& roots = idx.roots;
  const reexportIndex& reexports = idx.reexports;
  const StringSet& known = idx.known;
  static const char* const kLoopLists[] = {"calls_in_loop", "calls_in_scaling_loop", "calls_on_loop_element"};
  // Per file, the imports resolution left outside the repository: a call
  // through one (`requests.get`) is no call of a directory that only
  // shares the name.
  std::map<std::string, StringList, std::less<>> outsideImports;
  for (const size_t i : parallel::PositionsWhere(facts.size(), kScanChunk, [&](size_t i) {
         return facts[i].kind == "dependency" && facts[i].PropString("source") != "internal";
       })) {
    const facts::Fact& f = facts[i];
    for (const auto& r : f.Rels()) {
      if (r.kind == "imports" && !r.target.empty()) outsideImports[f.file.str()].push_back(r.target.str());
    }
  }

  const auto resolveOne = [&](facts::Fact& f) {
    if (f.kind != "symbol" && f.kind != "file_ref" && f.kind != "test_ref") return;
    if (f.Rels().empty()) return;
    const StringList* outside = nullptr;
    if (auto it = outsideImports.find(f.file.view()); it != outsideImports.end()) outside = &it->second;
    const pyresTargetResolver inner{modIndex, roots, reexports, known, globals, pyDirOf(f.file.view())};
    const auto resolve = [&](std::string_view t) -> std::pair<std::string, bool> {
      if (outside != nullptr) {
        for (const std::string& e : *outside) {
          if (t.starts_with(e) && (t.size() == e.size() || t[e.size()] == '.')) return {"", false};
        }
      }
      return inner(t);
    };
    pyLibraryCalls lib;
    RelVec out;
    out.reserve(f.Rels().size());
    for (const auto& rel : f.Rels()) {
      facts::Relation r = rel;
      if (r.kind == "calls" && r.target.contains(":")) {
        std::string conv = configuredPythonSymbol(r.target.view());
        if (conv.empty()) continue;
        auto [s, ok] = resolveDottedTarget(conv, modIndex, roots, inner.dir, reexports, known);
        if (!ok || !known.contains(s)) continue;
        r.target = s;
      }
      if ((r.kind == "calls" || r.kind == "instantiates" || r.kind == "names") &&
          isDottedCallTarget(r.target.view())) {
        auto [s, ok] = resolve(r.target.view());
        if (!ok) {
          if (r.kind == "calls") lib.note(s.empty() ? r.target.view() : std::string_view(s), false);
          continue;
        }
        if (r.kind == "calls" && s == r.target.view() && !known.contains(s)) lib.note(s, false);
        r.target = s;
      }
      out.push_back(std::move(r));
    }
    if (out != f.Rels()) f.relations = facts::Relations(std::move(out));

    StringList written = pyresStrings(f.Prop("calls_as_written"));
    StringSet writtenSet(written.begin(), written.end());
    f.DelProp("calls_as_written");

    for (const char* key : kLoopLists) {
      const base::Value* v = f.Prop(key);
      const base::StringList* list = v ? v->as_string_list() : nullptr;
      if (list == nullptr) continue;
      base::StringList next = *list;
      bool changed = false;
      for (auto& el : next) {
        if (!isDottedCallTarget(el.view()) || writtenSet.contains(el.view())) continue;
        auto [s, ok] = resolve(el.view());
        if (ok) {
          if (s == el.view() && !known.contains(s)) lib.note(s, true);
          if (s != el.view()) {
            el = s;
            changed = true;
          }
        } else {
          if (!s.empty() && s != el.view()) {
            el = s;
            changed = true;
          }
          lib.note(el.view(), true);
        }
      }
      if (changed) f.SetProp(key, base::Value(std::move(next)));
    }
    if (f.kind == "symbol") lib.mark(f);
  };
  parallel::ForEachChunk(facts.size(), kResolveChunk, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) resolveOne(facts[i]);
  });
}

void resolveImplementsTargets(FactVec& facts, const pyTargetIndexes& idx) {
  const suffixIndex& modIndex = idx.modIndex;
  const StringSet& roots = idx.roots;
  const reexportIndex& reexports = idx.reexports;
  const StringSet& known = idx.known;
  // Last name to the one symbol of that name, or to none when several share
  // it (an empty view).
  std::unordered_map<std::string_view, std::string_view> byLastSeg;
  for (const std::string& name : known) {
    const size_t dot = name.rfind('.');
    const std::string_view last = dot == std::string::npos ? std::string_view(name) : std::string_view(name).substr(dot + 1);
    auto [it, added] = byLastSeg.try_emplace(last, name);
    if (!added) it->second = {};
  }

  // File -> local name -> qualified name; an ambiguous binding is emptied.
  // A from-import binds its names inside the module, an aliased import
  // (`import a.b as m`) binds the module itself. A file's bindings come
  // from its own dependency facts alone, read in fact order: the files are
  // spread over the workers.
  const std::vector<size_t> deps =
      parallel::PositionsWhere(facts.size(), kScanChunk, [&](size_t i) { return facts[i].kind == "dependency"; });
  std::unordered_map<std::string_view, size_t> fileGroup;
  std::vector<std::vector<size_t>> groups;
  for (const size_t i : deps) {
    auto [it, added] = fileGroup.try_emplace(facts[i].file.view(), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  std::vector<StringMap> bindings(groups.size());
  parallel::ForEachRange(groups.size(), 16, [&](size_t begin, size_t end) {
    for (size_t g = begin; g < end; ++g) {
      StringMap& fileBindings = bindings[g];
      StringSet fileAmbiguous;
      for (const size_t i : groups[g]) {
        facts::Fact& f = facts[i];
        const bool from = f.PropBool("from");
        std::string target = pyresFirstImport(f);
        const base::Value* v = f.Prop("bindings");
        if (!target.empty() && v != nullptr) {
          std::vector<std::pair<std::string, std::string>> pairs;
          if (const auto* sm = v->as_string_map()) {
            for (const auto& [k, val] : *sm) pairs.emplace_back(std::string(k), val.str());
          } else if (const auto* vm = v->as_map()) {
            for (const auto& [k, val] : *vm) {
              if (const auto* s = val.as_string()) pairs.emplace_back(std::string(k), s->str());
            }
          }
          for (const auto& [local, imported] : pairs) {
            std::string q = from ? target + "." + imported : target;
            if (fileAmbiguous.contains(local)) continue;
            auto it = fileBindings.find(local);
            if (it != fileBindings.end() && it->second != q) {
              fileAmbiguous.insert(local);
              it->second.clear();
            } else {
              fileBindings[local] = q;
            }
          }
        }
        if (v != nullptr) f.DelProp("bindings");
      }
    }
  });

  const auto resolveOne = [&](facts::Fact& f) {
    if (f.kind != "symbol") return;
    for (size_t i = 0; i < f.Rels().size(); ++i) {
      const facts::Relation& rel = f.Rels()[i];
      if (rel.kind != "implements" || known.contains(rel.target.view())) continue;
      std::string target = rel.target.str();
      std::string dir = pyDirOf(f.file.view());
      std::string next;
      std::string q;
      if (auto fg = fileGroup.find(f.file.view()); fg != fileGroup.end()) {
        // The whole name or, for a dotted one, its first name is bound.
        const StringMap& fb = bindings[fg->second];
        const std::string_view head = firstSeg(target);
        if (auto b = fb.find(head); b != fb.end() && !b->second.empty()) {
          q = b->second + std::string(std::string_view(target).substr(head.size()));
        }
      }
      if (target.find('.') == std::string::npos) {
        if (!q.empty()) {
          if (known.contains(q)) {
            next = q;
          } else {
            auto [s, ok] = resolveDottedTarget(q, modIndex, roots, dir, reexports, known);
            if (ok && known.contains(s)) next = s;
          }
        } else if (auto it = byLastSeg.find(target); it != byLastSeg.end() && !it->second.empty()) {
          next = it->second;
        }
      } else if (!q.empty() && known.contains(q)) {
        next = q;
      } else {
        auto [s, ok] = resolveDottedTarget(target, modIndex, roots, dir, reexports, known);
        if (ok && known.contains(s)) next = s;
      }
      if (!next.empty() && next != target) f.relations.mut()[i].target = next;
    }
  };
  parallel::ForEachChunk(facts.size(), kResolveChunk, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) resolveOne(facts[i]);
  });
}

}  // namespace tarvo::pythonextractor
