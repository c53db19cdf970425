// Which files are PHP and which framework a repository uses: markers and
// composer requirements, every test made inside the root.
#include <cctype>
#include <string>

#include "internal/base/json_reader.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/factpath/factpath.h"

namespace tarvo::phpextractor {

namespace {

// Both root checks share this list. phpRootMarker tests the names at the root alone, while
// detectWordPress tries them again under src/.
constexpr std::string_view kWordPressMarkers[] = {"wp-load.php", "wp-settings.php", "wp-config.php",
                                                  "wp-blog-header.php"};

// The cast to unsigned char is needed because std::tolower is undefined for negative char values,
// which bytes above 127 can have.
std::string phpLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One of "require" and "require-dev": absent or null is empty, an object of
// strings (or nulls) is read, anything else voids the whole map.
bool phpReadRequireObject(const base::ValueMap& doc, std::string_view key,
                          std::unordered_map<std::string, std::string>& into) {
  const base::Value* v = doc.find(key);
  if (v == nullptr || v->is_null()) return true;
  const base::ValueMap* m = v->as_map();
  if (m == nullptr) return false;
  for (const auto& [name, version] : *m) {
    const base::Str* s = version.as_string();
    if (s == nullptr && !version.is_null()) return false;
    // A null version still records the package, with an empty version. When both objects list the
    // same name, the later call wins, so require-dev replaces the version from require.
    into[phpLower(name.view())] = s == nullptr ? std::string() : s->str();
  }
  return true;
}

}  // namespace

bool isPHPFile(std::string_view path) {
  // The dot is searched only after the last slash, so "lib.php/README" has no extension and is
  // rejected. "src/View.PHP" gives ".PHP", which is lowered to ".php" and accepted.
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = phpLower(last.substr(dot));
  return ext == ".php" || ext == ".php4" || ext == ".php5" || ext == ".php7" || ext == ".phps" || ext == ".phtml";
}

// Tests whole directory segments and leaves out the file name. "app/routes/v1/web.php" matches at
// its second segment, while "routes.php" and "myroutes/web.php" do not.
bool isLaravelRouteFile(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  if (slash == std::string_view::npos) return false;
  std::string_view dir = rel.substr(0, slash);
  for (;;) {
    const size_t cut = dir.find('/');
    // On the last segment cut is npos and substr takes all that is left, so that segment is
    // compared before the loop gives up.
    if (dir.substr(0, cut) == "routes") return true;
    if (cut == std::string_view::npos) return false;
    dir.remove_prefix(cut + 1);
  }
}

bool fileExists(std::string_view root, std::string_view rel) { return factpath::InRoot(root, rel).ok(); }

bool phpRootMarker(std::string_view root) {
  if (fileExists(root, "composer.json")) return true;
  for (const std::string_view m : kWordPressMarkers) {
    if (fileExists(root, m)) return true;
  }
  return false;
}

bool detectWordPress(std::string_view root) {
  for (const std::string_view m : kWordPressMarkers) {
    if (fileExists(root, m)) return true;
  }
  for (const std::string_view m : kWordPressMarkers) {
    if (fileExists(root, "src/" + std::string(m))) return true;
  }
  return false;
}

composerRequirements composerRequires(std::string_view root) {
  composerRequirements out;
  auto text = factpath::ReadInRoot(root, "composer.json");
  if (!text.ok()) return out;
  auto doc = base::parse_json(*text);
  if (!doc.ok()) return out;
  // A document that is just null counts as read with no packages. A top level of another
  // non-object kind returns before ok is set.
  if (doc->is_null()) {
    out.ok = true;
    return out;
  }
  const base::ValueMap* top = doc->as_map();
  if (top == nullptr) return out;
  std::unordered_map<std::string, std::string> packages;
  // The packages are gathered in a local map and moved out only when both objects were read, so a
  // bad require-dev does not leave the entries of require behind.
  if (!phpReadRequireObject(*top, "require", packages) || !phpReadRequireObject(*top, "require-dev", packages)) {
    return out;
  }
  out.ok = true;
  out.packages = std::move(packages);
  return out;
}

std::string detectPHPFramework(std::string_view root) {
  // The order decides mixed repositories: WordPress files win over a composer.json that requires
  // Laravel, and Laravel wins over Symfony.
  if (detectWordPress(root)) return "wordpress";
  const composerRequirements req = composerRequires(root);
  if (req.has("laravel/framework") || req.has("laravel/lumen-framework") || fileExists(root, "artisan") ||
      fileExists(root, "routes/web.php") || fileExists(root, "routes/api.php")) {
    return "laravel";
  }
  if (req.has("symfony/framework-bundle") || req.has("symfony/symfony")) return "symfony";
  // Without a composer requirement both paths must exist before the repository counts as Symfony.
  if (fileExists(root, "bin/console") && fileExists(root, "config")) return "symfony";
  return "plain";
}

}  // namespace tarvo::phpextractor
