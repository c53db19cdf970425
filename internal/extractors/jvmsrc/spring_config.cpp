// The context path a Spring Boot service serves all of its routes under, as
// its configuration files in the repository set it.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/factpath/factpath.h"
#include "internal/yamlnode/reader.h"

namespace tarvo::jvmsrc {

namespace {

constexpr std::string_view kReader = "spring-config";

// A key as Spring's relaxed binding compares it: lower case, without the
// dashes and underscores (context-path, contextPath and context_path agree).
std::string springKey(std::string_view key) {
  std::string out;
  for (const char c : key) {
    if (c == '-' || c == '_') continue;
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return out;
}

std::vector<std::string> springKeyParts(std::string_view dotted) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= dotted.size(); ++i) {
    if (i < dotted.size() && dotted[i] != '.') continue;
    out.push_back(springKey(dotted.substr(start, i - start)));
    start = i + 1;
  }
  return out;
}

// The scalar a YAML document holds at the key, written nested or with dots
// (`server: {servlet.context-path: /x}`); each level walks only the keys
// that begin the rest of the path, so the walk is as deep as the key.
std::optional<std::string> yamlValueAt(const YAML::Node& doc, const std::vector<std::string>& parts) {
  std::vector<std::pair<YAML::Node, size_t>> stack{{doc, 0}};
  while (!stack.empty()) {
    auto [node, at] = std::move(stack.back());
    stack.pop_back();
    if (at == parts.size()) {
      if (node.IsScalar()) return node.Scalar();
      continue;
    }
    if (!node.IsMap()) continue;
    for (auto it = node.begin(); it != node.end(); ++it) {
      if (!it->first.IsScalar()) continue;
      const std::vector<std::string> key = springKeyParts(it->first.Scalar());
      if (at + key.size() > parts.size() || !std::equal(key.begin(), key.end(), parts.begin() + at)) continue;
      stack.emplace_back(it->second, at + key.size());
    }
  }
  return std::nullopt;
}

std::optional<std::string> propertiesValueAt(std::string_view text, const std::vector<std::string>& parts) {
  std::optional<std::string> found;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = base::trim_space(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == '!') continue;
    const size_t sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) continue;
    if (springKeyParts(base::trim_space(line.substr(0, sep))) == parts) {
      found = std::string(base::trim_space(line.substr(sep + 1)));
    }
  }
  return found;
}

// The value a configuration file sets for the key; nothing for a file that
// cannot be read or parsed. Only a YAML file's first document counts: the
// later ones are profiles, chosen at run time.
std::optional<std::string> configValue(std::string_view root, std::string_view file, std::string_view key) {
  auto text = factpath::ReadConfigInRoot(root, file, kReader);
  if (!text) return std::nullopt;
  const std::vector<std::string> parts = springKeyParts(key);
  if (file.ends_with(".properties")) return propertiesValueAt(*text, parts);
  auto doc = yamlnode::Parse(*text);
  if (!doc) return std::nullopt;
  try {
    return yamlValueAt(*doc, parts);
  } catch (const YAML::Exception&) {
    return std::nullopt;
  }
}

// The first of the files that sets the key, where all that set it agree;
// nothing when none does or two disagree.
std::optional<std::string> agreedValue(std::string_view root, const std::vector<std::string>& files,
                                       std::initializer_list<std::string_view> keys) {
  std::optional<std::string> out;
  for (const std::string& f : files) {
    for (std::string_view key : keys) {
      std::optional<std::string> v = configValue(root, f, key);
      if (!v) continue;
      if (out && *out != *v) return std::nullopt;
      out = std::move(v);
    }
  }
  return out;
}

std::string_view baseName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isConfigExtension(std::string_view name) {
  return name.ends_with(".yml") || name.ends_with(".yaml") || name.ends_with(".properties");
}

std::string_view stem(std::string_view name) { return name.substr(0, name.rfind('.')); }

}  // namespace

std::string ServiceRootOf(std::string_view file) {
  if (file.starts_with("src/main/")) return ".";
  const size_t at = file.find("/src/main/");
  return at == std::string_view::npos ? std::string() : std::string(file.substr(0, at));
}

std::map<std::string, std::string, std::less<>> SpringContextPaths(std::string_view root,
                                                                   const std::vector<std::string>& files) {
  // Per service, its own configuration files (application.* and
  // bootstrap.* under src/main/resources), and every configuration file of
  // the repository by its name, for a shared configuration directory that
  // names each service's file after the service (account-service.yml).
  std::map<std::string, std::vector<std::string>, std::less<>> own;
  std::map<std::string, std::vector<std::string>, std::less<>> byName;
  for (const std::string& f : files) {
    const std::string_view name = baseName(f);
    if (!isConfigExtension(name)) continue;
    byName[std::string(stem(name))].push_back(f);
    const std::string service = ServiceRootOf(f);
    if (service.empty()) continue;
    const std::string resources = (service == "." ? std::string() : service + "/") + "src/main/resources/";
    const std::string_view s = stem(name);
    if (f == resources + std::string(name) && (s == "application" || s == "bootstrap")) own[service].push_back(f);
  }
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& [service, configs] : own) {
    std::optional<std::string> path = agreedValue(root, configs, {"server.servlet.context-path", "server.context-path"});
    if (!path) {
      const std::optional<std::string> app = agreedValue(root, configs, {"spring.application.name"});
      if (app && !app->empty() && app->find("${") == std::string::npos && app->find('/') == std::string::npos) {
        if (const auto shared = byName.find(*app); shared != byName.end()) {
          path = agreedValue(root, shared->second, {"server.servlet.context-path", "server.context-path"});
        }
      }
    }
    // A placeholder is filled in at run time: what it serves is open.
    if (!path || path->find("${") != std::string::npos) continue;
    out.emplace(service, *path);
  }
  return out;
}

}  // namespace tarvo::jvmsrc
