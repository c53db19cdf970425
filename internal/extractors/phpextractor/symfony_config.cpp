// Symfony routes declared in configuration files: config/routes.{yaml,yml,
// xml} and every YAML or XML file under config/routes, and the imports of
// those files and of the PHP ones beside them. A file that does not decode
// gives no routes and one log line that says why.
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/factpath/factpath.h"
#include "internal/yamlnode/reader.h"

namespace tarvo::phpextractor {

namespace {

// Finds the route configuration files of a project and turns the routes in them into facts.
// extractSymfonyConfigRoutes goes through the paths from discoverSymfonyRouteConfigs, reads each
// file and chooses a parser by its extension; PHP files yield imports only. The YAML and XML
// parsers collect a whole file into local records before they build facts, so a file that fails
// half way yields none. If the caller passes an imports vector, the imports met on the way are
// appended to it, and a null pointer turns that off.
std::string lowerExt(std::string_view rel) {
  // Only the last path component is searched, so a dot in a directory name is no extension:
  // `v1.2/routes` gives an empty string and `a/B.YML` gives `.yml`.
  const std::string_view base = rel.substr(rel.rfind('/') == std::string_view::npos ? 0 : rel.rfind('/') + 1);
  const size_t dot = base.rfind('.');
  return base::ascii_lower(dot == std::string_view::npos ? std::string_view() : base.substr(dot));
}

// Pieces of a methods text: split at blanks, commas and bars.
void addMethodPieces(std::string_view s, StringList& out) {
  size_t start = 0;
  // Runs one step past the end so that the last piece is closed as well: in `GET|POST` the bar at
  // 3 closes GET and the end at 8 closes POST.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ',' && s[i] != '|') continue;
    // Two separators in a row, as in `GET, POST`, leave an empty piece, which is dropped.
    if (i > start) out.emplace_back(s.substr(start, i - start));
    start = i + 1;
  }
}

// The result is never empty: without a usable piece it is ANY, so callers that loop over it emit
// at least one fact for a route.
StringList normalisedMethods(const StringList& pieces) {
  StringList out;
  for (const std::string& p : pieces) {
    std::string m = base::ascii_upper(phpTrim(p));
    if (!m.empty()) out.push_back(std::move(m));
  }
  if (out.empty()) out.emplace_back("ANY");
  return out;
}

// Builds the fact for one route and one HTTP method. An empty controller or name leaves its
// property out instead of storing an empty one.
facts::Fact symfonyConfigFact(std::string_view name, std::string_view method, std::string_view path,
                              std::string_view controller, std::string_view file, std::string_view dir) {
  const phpTexts& T = phpT();
  facts::Fact f;
  f.kind = base::Str("route");
  // Name and path property share the same text, which always starts with a slash: `blog` becomes
  // `/blog`.
  const base::Str full(path.starts_with('/') ? std::string(path) : "/" + std::string(path));
  f.name = full;
  f.file = base::Str(file);
  f.SetProp("role", base::Str("server"));
  f.SetProp("method", base::Str(method));
  f.SetProp(T.framework, base::Str("symfony"));
  f.SetProp(T.language, T.php);
  // Marks the route as coming from configuration; the facts made from attributes and annotations
  // do not set this property.
  f.SetProp(T.source, base::Str("symfony-config"));
  f.SetProp("path", full);
  if (!controller.empty()) f.SetProp("handler", base::Str(controller));
  if (!name.empty()) f.SetProp("name", base::Str(name));
  f.AddRelation(T.declares, base::Str(dir));
  return f;
}

void logUndecodable(std::string_view rel, std::string_view why) {
  base::log_line("[php-extractor] skipping Symfony routes in " + std::string(rel) + ": " + std::string(why));
}

// The five predefined entities and character references; any other
// reference (one a DOCTYPE declares, say) fails the file, as a strict XML
// reader fails it, so nothing a document declares is ever expanded.
bool unescapeXML(std::string_view in, std::string& out) {
  // After a false result this may hold the text decoded so far, so callers must not use it.
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '&') {
      out += in[i];
      continue;
    }
    const size_t semi = in.find(';', i);
    if (semi == std::string_view::npos) return false;
    const std::string_view ref = in.substr(i + 1, semi - i - 1);
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& [n, c] : kNamed) {
      if (ref == n) {
        out += c;
        done = true;
      }
    }
    if (!done) {
      // A numeric reference needs the `#` and at least one character after it.
      if (ref.size() < 2 || ref[0] != '#') return false;
      // `&#65;` and `&#x41;` both give `A`; only a lower-case x announces hexadecimal digits.
      const bool hex = ref[1] == 'x';
      const std::string_view digits = ref.substr(hex ? 2 : 1);
      // Eight digits at most keep the sum below within 32 bits, as even `FFFFFFFF` just fits; the
      // range check after the loop relies on that.
      if (digits.empty() || digits.size() > 8) return false;
      uint32_t cp = 0;
      for (const char d : digits) {
        const int v = d >= '0' && d <= '9'                 ? d - '0'
                      : hex && d >= 'a' && d <= 'f'        ? d - 'a' + 10
                      : hex && d >= 'A' && d <= 'F'        ? d - 'A' + 10
                                                           : -1;
        if (v < 0) return false;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
      }
      // Zero, the surrogate halves and values above the last Unicode code point are no characters
      // that XML text can hold.
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
      base::append_rune(out, static_cast<char32_t>(cp));
    }
    // Continues after the semicolon. What was decoded is not scanned again, so `&amp;lt;` ends as
    // `&lt;` and not as `<`.
    i = semi;
  }
  return true;
}

// Drops a namespace prefix, so `sf:route` and `route` are treated alike whatever prefix the
// document binds.
std::string_view localName(std::string_view qualified) {
  const size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

}  // namespace

// Each top-level key is a route name, and its map describes a route, an import or both. Facts are
// built only once the whole document has been decoded.
FactVec parseSymfonyYAMLRoutes(std::string_view src, std::string_view rel, std::vector<symfonyImport>* imports) {
  struct entry {
    std::string name, path, controller;
    StringList methods;
    std::string resource, prefix;
    // Set for a prefix that is not plain text, such as a map by locale; addSymfonyImport then
    // records no import, as there is no single prefix to apply.
    bool localizedPrefix = false;
  };
  std::vector<entry> entries;
  const base::Status st = yamlnode::Decode(src, [&](yamlnode::Reader& reader, const YAML::Node& doc) {
    if (doc.IsNull()) return;
    reader.ForEachEntry(doc, yamlnode::Key(), [&](std::string_view name, const YAML::Node& value,
                                                  const yamlnode::Key& at) {
      entry e;
      e.name = std::string(name);
      // An entry without a value is kept, but with neither path nor resource it yields nothing
      // later.
      if (!value.IsNull()) {
        if (!value.IsMap()) yamlnode::Fail(value, at, "expected a map, got " + yamlnode::Describe(value));
        reader.ForEachEntry(value, at, [&](std::string_view key, const YAML::Node& v, const yamlnode::Key& vat) {
          if (key == "path") {
            if (yamlnode::IsLooseText(v)) e.path = v.Scalar();
          } else if (key == "controller") {
            yamlnode::ReadText(v, vat, e.controller);
          } else if (key == "resource") {
            if (yamlnode::IsLooseText(v)) {
              e.resource = v.Scalar();
            } else if (v.IsMap()) {
              // The long form of a resource is a map, of which only the `path` text is used.
              reader.ForEachEntry(v, vat, [&](std::string_view rkey, const YAML::Node& rv, const yamlnode::Key&) {
                if (rkey == "path" && yamlnode::IsLooseText(rv)) e.resource = rv.Scalar();
              });
            }
          } else if (key == "prefix") {
            if (yamlnode::IsLooseText(v)) {
              e.prefix = v.Scalar();
            } else {
              // An empty `prefix:` counts as no prefix, not as a localized one.
              e.localizedPrefix = !v.IsNull();
            }
          } else if (key == "methods") {
            if (v.IsSequence()) {
              reader.ForEachItem(v, vat, [&](const YAML::Node& item, const yamlnode::Key&) {
                if (yamlnode::IsLooseText(item)) e.methods.push_back(item.Scalar());
              });
            } else if (yamlnode::IsLooseText(v)) {
              // A single text may hold several methods, as `GET|POST` does; the items of a
              // sequence are taken whole.
              addMethodPieces(v.Scalar(), e.methods);
            }
          }
        });
      }
      entries.push_back(std::move(e));
    });
  });
  // Entries may already hold what was read before the failure, and all of it is dropped here.
  if (!st.ok()) {
    logUndecodable(rel, st.error().message());
    return {};
  }
  // Makes the output independent of the order of names in the file, while entries with the same
  // name keep their order. Imports are appended in this order too, and that matters: of two
  // equally specific ones, loaderOf takes the later.
  std::stable_sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
  const std::string dir = phpDir(rel);
  FactVec out;
  for (const entry& e : entries) {
    if (imports != nullptr && !e.resource.empty()) addSymfonyImport(rel, e.resource, e.prefix, e.localizedPrefix, *imports);
    // Checked after the import is recorded, since an entry that only imports has no path.
    if (e.path.empty()) continue;
    for (const std::string& m : normalisedMethods(e.methods)) {
      out.push_back(symfonyConfigFact(e.name, m, e.path, e.controller, rel, dir));
    }
  }
  return out;
}

// Reads `route` and `import` elements directly below the root element. A reference that
// unescapeXML refuses in one of the four route attributes ends the parse without facts.
FactVec parseSymfonyXMLRoutes(std::string_view src, std::string_view rel, std::vector<symfonyImport>* imports) {
  pugi::xml_document doc;
  // No escapes decoded by the parser (unescapeXML does it, strictly), no
  // DOCTYPE processed: nothing a document declares is expanded or loaded.
  const unsigned flags = pugi::parse_default & ~pugi::parse_escapes;
  const pugi::xml_parse_result res = doc.load_buffer(src.data(), src.size(), flags);
  if (!res) {
    const size_t offset = static_cast<size_t>(std::max<ptrdiff_t>(res.offset, 0));
    const size_t line = 1 + static_cast<size_t>(std::count(src.begin(), src.begin() + std::min(offset, src.size()), '\n'));
    logUndecodable(rel, "line " + std::to_string(line) + ": " + res.description());
    return {};
  }
  struct route {
    std::string id, path, controller, methods;
  };
  std::vector<route> routes;
  const pugi::xml_node root = doc.document_element();
  for (const pugi::xml_node el : root.children()) {
    if (el.type() != pugi::node_element) continue;
    if (imports != nullptr && localName(el.name()) == "import") {
      std::string resource, prefix;
      bool localized = false;
      // A `prefix` child element is the localized form, as opposed to the `prefix` attribute read
      // below.
      for (const pugi::xml_node c : el.children()) localized |= localName(c.name()) == "prefix";
      // A missing attribute reads as empty text, which decodes without failure; addSymfonyImport
      // ignores an import whose resource is empty.
      if (unescapeXML(el.attribute("resource").value(), resource) && unescapeXML(el.attribute("prefix").value(), prefix)) {
        addSymfonyImport(rel, resource, prefix, localized, *imports);
      }
      continue;
    }
    if (localName(el.name()) != "route") continue;
    route r;
    for (const pugi::xml_attribute a : el.attributes()) {
      const std::string_view name = localName(a.name());
      std::string* into = name == "id" ? &r.id
                          : name == "path" ? &r.path
                          : name == "controller" ? &r.controller
                          : name == "methods" ? &r.methods
                                              : nullptr;
      // Attributes that are not used are passed over before decoding, so a reference in them does
      // not fail the file.
      if (into == nullptr) continue;
      if (!unescapeXML(a.value(), *into)) {
        const size_t line = 1 + static_cast<size_t>(std::count(
                                    src.begin(), src.begin() + std::min<size_t>(el.offset_debug() > 0 ? el.offset_debug() : 0, src.size()), '\n'));
        logUndecodable(rel, "line " + std::to_string(line) + ": entity reference not allowed in attribute " +
                                std::string(name));
        return {};
      }
    }
    routes.push_back(std::move(r));
  }
  const std::string dir = phpDir(rel);
  FactVec out;
  for (const route& r : routes) {
    if (r.path.empty()) continue;
    StringList pieces;
    addMethodPieces(r.methods, pieces);
    for (const std::string& m : normalisedMethods(pieces)) {
      out.push_back(symfonyConfigFact(r.id, m, r.path, r.controller, rel, dir));
    }
  }
  return out;
}

std::vector<std::string> discoverSymfonyRouteConfigs(std::string_view root) {
  namespace fs = std::filesystem;
  // An ordered set: the paths come out sorted and without duplicates, whatever order the file
  // system lists them in.
  std::set<std::string> found;
  for (const char* name : {"config/routes.yaml", "config/routes.yml", "config/routes.xml", "config/routes.php"}) {
    if (fileExists(root, name)) found.insert(name);
  }
  // No symbolic link is followed: not the directory itself, not one inside.
  std::error_code ec;
  const fs::path dir = fs::path(std::string(root)) / "config" / "routes";
  // symlink_status describes the link and not its target, so a linked `config` or `config/routes`
  // does not pass as a directory.
  if (fs::is_directory(fs::symlink_status(fs::path(std::string(root)) / "config", ec)) &&
      fs::is_directory(fs::symlink_status(dir, ec))) {
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    // The error code overloads are used so that a failing step does not throw; it ends the walk,
    // and the files found so far are kept.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const fs::file_status st = it->symlink_status(ec);
      if (ec) break;
      if (fs::is_symlink(st) || fs::is_directory(st)) continue;
      const std::string ext = lowerExt(it->path().filename().string());
      if (ext != ".yaml" && ext != ".yml" && ext != ".xml" && ext != ".php") continue;
      // Paths are given relative to the root with forward slashes, as in
      // `config/routes/admin/blog.yaml`; ReadInRoot is later called with this form, and it becomes
      // the file of the facts.
      found.insert("config/routes/" + it->path().lexically_relative(dir).generic_string());
    }
  }
  return {found.begin(), found.end()};
}

FactVec extractSymfonyConfigRoutes(std::string_view root, std::vector<symfonyImport>* imports) {
  FactVec out;
  for (const std::string& rel : discoverSymfonyRouteConfigs(root)) {
    auto data = factpath::ReadInRoot(root, rel);
    // A file that cannot be read is passed over, and the rest are still processed.
    if (!data.ok()) continue;
    const std::string ext = lowerExt(rel);
    if (ext == ".php") {
      if (imports != nullptr) {
        // No facts are made from PHP configuration; its imports are needed so that
        // applySymfonyImports can put their prefixes before the routes they load.
        for (symfonyImport& i : parseSymfonyPHPImports(*data, rel)) imports->push_back(std::move(i));
      }
      continue;
    }
    FactVec facts = ext == ".xml" ? parseSymfonyXMLRoutes(*data, rel, imports) : parseSymfonyYAMLRoutes(*data, rel, imports);
    for (facts::Fact& f : facts) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::phpextractor
