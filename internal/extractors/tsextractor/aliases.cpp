#include "internal/extractors/tsextractor/aliases.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/base/fs.h"
#include "internal/base/json_reader.h"
#include "internal/base/path.h"
#include "internal/base/log.h"
#include "internal/base/format.h"
#include "internal/base/utf8.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/factpath/factpath.h"

namespace tarvo::tsextractor {
namespace {

namespace path = base::path;

// A JavaScript project writes the same options into jsconfig.json.
constexpr std::string_view kTSConfigNames[] = {"tsconfig.json", "tsconfig.base.json", "jsconfig.json"};
// A base URL directory holding more entries than this is no source root.
constexpr size_t kBaseUrlEntryCap = 2000;
constexpr int kExtendsChainLimit = 32;
constexpr int kShallowDepth = 2;
constexpr int kDeepDepth = 8;

bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// The member of obj whose key matches name without regard to case; an exact
// match wins over a folded one.
const base::Value* member(const base::ValueMap& obj, std::string_view name) {
  if (const base::Value* v = obj.find(name)) return v;
  for (const auto& [key, value] : obj) {
    if (equalFoldASCII(key, name)) return &value;
  }
  return nullptr;
}

// A JSON value read into a string field: null leaves it unset, another type
// makes the file unreadable.
bool readString(const base::Value* v, std::string& out) {
  if (v == nullptr || v->is_null()) return true;
  const base::Str* s = v->as_string();
  if (s == nullptr) return false;
  out = s->str();
  return true;
}

bool fileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool skippedDir(std::string_view name) { return name.starts_with('.') || tsSkipDirs(name); }

void walkTSAliasRoots(const std::string& root, const std::string& dir, int depth, int limit,
                      std::vector<tsAliasRoot>& out) {
  if (auto found = aliasesAtDir(root, dir)) {
    std::string rel;
    if (auto r = path::rel(root, dir); r.ok() && *r != ".") rel = std::move(*r);
    AliasTable table = std::move(*found);
    if (!rel.empty()) {
      for (auto& [key, alias] : table) alias.replacement = rel + "/" + alias.replacement;
    }
    out.push_back(tsAliasRoot{std::move(rel), std::move(table)});
  }
  if (depth >= limit) return;

  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<std::string> subdirs;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return;  // an unreadable directory ends this branch
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != std::filesystem::file_type::directory) continue;
    std::string name = it->path().filename().string();
    if (skippedDir(name)) continue;
    subdirs.push_back(std::move(name));
  }
  if (ec) return;
  std::sort(subdirs.begin(), subdirs.end());
  for (const std::string& name : subdirs) walkTSAliasRoots(root, path::join(dir, name), depth + 1, limit, out);
}

}  // namespace

std::vector<tsAliasRoot> collectTSAliasRoots(std::string_view repo_root) {
  std::vector<tsAliasRoot> out;
  std::string root(repo_root);
  int limit = isDeepNestedProject(repo_root) ? kDeepDepth : kShallowDepth;
  walkTSAliasRoots(root, root, 0, limit, out);
  return out;
}

const AliasTable* aliasesForDir(const std::vector<tsAliasRoot>& roots, std::string_view dir) {
  const tsAliasRoot* best = nullptr;
  for (const tsAliasRoot& r : roots) {
    bool applies = r.dir.empty() || r.dir == dir ||
                   (dir.size() > r.dir.size() && dir.starts_with(r.dir) && dir[r.dir.size()] == '/');
    if (applies && (best == nullptr || r.dir.size() > best->dir.size())) best = &r;
  }
  return best == nullptr ? nullptr : &best->aliases;
}

std::optional<AliasTable> aliasesAtDir(std::string_view root, std::string_view dir) {
  for (std::string_view name : kTSConfigNames) {
    if (auto found = tryParseTSConfigAliases(root, path::join(dir, name))) return found;
  }
  return std::nullopt;
}

std::optional<AliasTable> tryParseTSConfigAliases(std::string_view root, std::string_view tsconfig) {
  const std::string start_dir = path::dir(tsconfig);
  std::string current = path::clean(tsconfig);
  NameSet visited;
  // The first base URL along the chain: the compiler resolves a bare
  // specifier below it when no "paths" entry maps it.
  std::optional<std::pair<std::string, std::string>> base_url;
  for (int read = 0; read < kExtendsChainLimit && !visited.contains(current); ++read) {
    visited.insert(current);
    auto cfg = readTSConfig(root, current);
    if (!cfg.ok()) {
      if (read == 0) return std::nullopt;
      break;
    }
    if (cfg->paths) return parseTSConfigAliases(cfg->base_url, *cfg->paths, current, start_dir);
    if (!base_url && !base::trim_space(cfg->base_url).empty()) base_url.emplace(current, cfg->base_url);
    current = resolveTSConfigExtends(current, base::trim_space(cfg->extends));
    if (current.empty()) break;
  }
  if (base_url) return baseUrlAliases(root, base_url->second, base_url->first, start_dir);
  return std::nullopt;
}

std::optional<AliasTable> baseUrlAliases(std::string_view root, std::string_view base_url,
                                         std::string_view declaring_file, std::string_view start_dir) {
  const std::string base_dir = path::clean(path::join(path::dir(declaring_file), base::trim_space(base_url)));
  // Only a directory of the repository is listed: a base URL that climbs
  // out of it, or leads out through a link, gives no aliases.
  auto rel = path::rel(root, base_dir);
  if (!rel.ok() || !factpath::InRoot(root, *rel).ok()) return std::nullopt;
  std::error_code ec;
  std::filesystem::directory_iterator it(base_dir, ec);
  if (ec) return std::nullopt;
  auto relative = [&](const std::string& full) {
    auto r = path::rel(start_dir, full);
    return r.ok() ? std::move(*r) : full;
  };
  auto is_file = [](const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  AliasTable table;
  size_t entries = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (++entries > kBaseUrlEntryCap) {
      base::logf("tsconfig: base URL {} holds more than {} entries; its bare imports are left unresolved",
                 base::quote(base_dir), kBaseUrlEntryCap);
      return std::nullopt;
    }
    std::error_code type_ec;
    const std::filesystem::file_type type = it->symlink_status(type_ec).type();
    std::string name = it->path().filename().string();
    if (skippedDir(name)) continue;
    const std::string full = path::join(base_dir, name);
    if (type == std::filesystem::file_type::directory) {
      // A specifier below the directory names its files; the directory
      // alone names its index file, when it has one.
      table.try_emplace(name + "/", tsAlias{relative(full) + "/", "", false});
      for (std::string_view ext : {".ts", ".tsx", ".js", ".jsx", ".mjs", ".cjs"}) {
        if (is_file(full + "/index" + std::string(ext))) {
          table.try_emplace(name, tsAlias{relative(full), "", true});
          break;
        }
      }
    } else if (type == std::filesystem::file_type::regular) {
      const std::string_view ext = path::ext(name);
      if (name.ends_with(".d.ts")) continue;
      for (std::string_view source : {".ts", ".tsx", ".js", ".jsx", ".mjs", ".cjs", ".mts", ".cts"}) {
        if (ext != source) continue;
        const std::string stem = name.substr(0, name.size() - ext.size());
        table.try_emplace(stem, tsAlias{relative(path::join(base_dir, stem)), "", true});
        break;
      }
    }
  }
  if (table.empty()) return std::nullopt;
  return table;
}

base::Result<tsConfigAliasFile> readTSConfig(std::string_view root, std::string_view tsconfig) {
  // The file is the repository's: read only as a regular file inside it and
  // of a bounded size, so that a link to a device, a FIFO or an "extends"
  // that leads out of the repository is refused unread. The reader drops a
  // byte-order mark, which editors on Windows like to write and the compiler
  // accepts.
  auto rel = path::rel(root, tsconfig);
  if (!rel.ok()) return rel.error();
  auto bytes = factpath::ReadConfigInRoot(root, *rel, "ts-extractor");
  if (!bytes.ok()) return bytes.error();
  const std::string_view text = *bytes;
  auto doc = base::parse_json(stripJSONC(text));
  if (!doc.ok()) return base::Error::wrap(tsconfig, doc.error());

  tsConfigAliasFile out;
  auto bad_type = [&](std::string_view key) {
    return base::Error(std::string(tsconfig) + ": " + std::string(key) + " has the wrong type");
  };
  if (doc->is_null()) return out;
  const base::ValueMap* top = doc->as_map();
  if (top == nullptr) return bad_type("the document");
  if (!readString(member(*top, "extends"), out.extends)) return bad_type("extends");

  const base::Value* options = member(*top, "compilerOptions");
  if (options == nullptr || options->is_null()) return out;
  const base::ValueMap* opts = options->as_map();
  if (opts == nullptr) return bad_type("compilerOptions");
  if (!readString(member(*opts, "baseUrl"), out.base_url)) return bad_type("baseUrl");

  const base::Value* paths = member(*opts, "paths");
  if (paths == nullptr || paths->is_null()) return out;
  const base::ValueMap* patterns = paths->as_map();
  if (patterns == nullptr) return bad_type("paths");
  TSConfigPaths table;
  for (const auto& [key, targets] : *patterns) {
    std::vector<std::string>& list = table[key.str()];
    if (targets.is_null()) continue;
    const base::ValueList* items = targets.as_list();
    if (items == nullptr) return bad_type("paths");
    for (const base::Value& item : *items) {
      std::string target;
      if (!readString(&item, target)) return bad_type("paths");
      list.push_back(std::move(target));
    }
  }
  out.paths = std::move(table);
  return out;
}

std::string resolveTSConfigExtends(std::string_view from, std::string_view value) {
  if (value.empty() || (value.front() != '.' && value.front() != '/')) return "";
  std::string resolved = value.front() == '.' ? path::join(path::dir(from), value) : std::string(value);
  if (path::ext(path::base(resolved)).empty()) resolved += ".json";
  resolved = path::clean(resolved);
  // The compiler itself tries the name with ".json" added when the name as
  // written is missing ("extends": "./tsconfig.base"); so does this reader.
  if (!resolved.ends_with(".json") && !fileExists(resolved) && fileExists(resolved + ".json")) {
    resolved += ".json";
  }
  return resolved;
}

std::optional<AliasTable> parseTSConfigAliases(std::string_view base_url, const TSConfigPaths& paths,
                                               std::string_view declaring_file, std::string_view start_dir) {
  const std::string config_dir = path::dir(declaring_file);
  std::string_view url = base::trim_space(base_url);
  const std::string base_dir = path::clean(path::join(config_dir, url.empty() ? std::string_view(".") : url));

  AliasTable table;
  for (const auto& [key, targets] : paths) {
    if (targets.empty()) continue;
    std::string_view target = base::trim_space(targets.front());
    const std::string& anchor = target.starts_with("./") || target.starts_with("../") ? config_dir : base_dir;
    std::string full = path::clean(path::join(anchor, target));
    std::string relative = full;
    if (auto r = path::rel(start_dir, full); r.ok()) relative = std::move(*r);

    bool key_star = key.ends_with('*');
    size_t star = relative.find('*');
    if (key_star && star != std::string::npos) {
      table[key.substr(0, key.size() - 1)] =
          tsAlias{relative.substr(0, star), relative.substr(star + 1), false};
    } else if (!key_star && !relative.ends_with('*')) {
      table[key] = tsAlias{relative, "", true};
    }
  }
  if (table.empty()) return std::nullopt;
  return table;
}

std::string stripJSONC(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  const size_t n = in.size();

  // The index of the next byte that is neither white space nor inside a
  // comment, or n.
  auto next_significant = [&](size_t i) {
    while (i < n) {
      char c = in[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
      } else if (c == '/' && i + 1 < n && in[i + 1] == '/') {
        i += 2;
        while (i < n && in[i] != '\n' && in[i] != '\r') ++i;
      } else if (c == '/' && i + 1 < n && in[i + 1] == '*') {
        size_t end = in.find("*/", i + 2);
        i = end == std::string_view::npos ? n : end + 2;
      } else {
        break;
      }
    }
    return i;
  };

  for (size_t i = 0; i < n;) {
    char c = in[i];
    if (c == '"' || c == '\'' || c == '`') {
      const char quote = c;
      out.push_back(c);
      ++i;
      while (i < n) {
        char s = in[i];
        out.push_back(s);
        ++i;
        if (s == '\\') {
          if (i < n) out.push_back(in[i++]);
        } else if (s == quote) {
          break;
        }
      }
      continue;
    }
    if (c == '/' && i + 1 < n && in[i + 1] == '/') {
      i += 2;
      while (i < n && in[i] != '\n' && in[i] != '\r') ++i;
      continue;  // the line break itself is copied as an ordinary byte
    }
    if (c == '/' && i + 1 < n && in[i + 1] == '*') {
      size_t end = in.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      continue;
    }
    if (c == ',') {
      // A comment between the comma and the closing bracket does not keep
      // the comma: tsconfig files often end a list with `, // note`.
      size_t next = next_significant(i + 1);
      if (next < n && (in[next] == '}' || in[next] == ']')) {
        ++i;
        continue;
      }
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace tarvo::tsextractor
