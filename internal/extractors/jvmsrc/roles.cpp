// Module roles and build modules of JVM source directories.
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/jvmsrc/jvmsrc.h"
#include "internal/facts/vocab.h"

namespace tarvo::jvmsrc {

// The whole first segment is compared, so "projects/app" does not match. Without a slash, find
// returns npos and substr keeps the full string.
bool isMetaBuildDir(std::string_view dir) {
  const std::string_view first = dir.substr(0, dir.find('/'));
  return first == "project" || first == "buildSrc";
}

// Cutting at the main source set keeps package names below it from deciding the role:
// "tests/src/main/java/x" becomes "tests". Without one the path stays whole, so a src/test segment
// can still count.
std::string moduleRoleScope(std::string_view dir) {
  if (const size_t at = dir.find("/src/main/"); at != std::string_view::npos) return std::string(dir.substr(0, at));
  if (dir.starts_with("src/main/") || dir == "src/main") return "";
  if (dir.ends_with("/src/main")) return std::string(dir.substr(0, dir.find("/src/main")));
  return std::string(dir);
}

std::string ModuleRole(std::string_view dir) {
  // Checked first, so "buildSrc/src/test/kotlin" is tooling and not a test.
  if (isMetaBuildDir(dir)) return "tooling";
  const std::string_view role = facts::ModuleRoleForPath(moduleRoleScope(dir));
  if (role == "unknown") return "production";
  return std::string(role);
}

std::string BuildModule(std::string_view dir) {
  while (dir.starts_with('/')) dir.remove_prefix(1);
  while (dir.ends_with('/')) dir.remove_suffix(1);
  if (dir.empty()) return "";
  std::vector<std::string_view> segs;
  for (size_t start = 0;;) {
    const size_t slash = dir.find('/', start);
    const std::string_view seg = dir.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (seg == "src") {
      if (segs.empty()) return ".";
      // seg is a view into dir, so the pointer difference is its offset; one less drops the slash.
      // In "a/src/b" that is 2 - 1, giving "a". The empty check above rules out offset 0.
      return std::string(dir.substr(0, static_cast<size_t>(seg.data() - dir.data()) - 1));
    }
    segs.push_back(seg);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return "";
}

// The match is exact and case-sensitive on the simple name; a qualified name or a leading "@"
// yields false.
bool FrameworkInvokedAnnotation(std::string_view name) {
  static constexpr std::string_view kInvoked[] = {
      "Bean",           "PostConstruct", "PreDestroy",       "Scheduled",      "EventListener",
      "TransactionalEventListener",      "KafkaListener",    "RabbitListener", "JmsListener",
      "SqsListener",    "StreamListener", "ExceptionHandler", "ModelAttribute", "InitBinder",
      "MessageMapping", "QueryMapping",  "MutationMapping",  "SubscriptionMapping", "SchemaMapping",
      "BatchMapping",   "DgsQuery",      "DgsMutation",      "DgsSubscription", "DgsData",
      "DgsEntityFetcher", "DgsTypeResolver",
      // Android data binding calls these from the layouts' attributes.
      "BindingAdapter", "InverseBindingAdapter", "BindingConversion",
  };
  for (std::string_view invoked : kInvoked) {
    if (name == invoked) return true;
  }
  return false;
}

}  // namespace tarvo::jvmsrc
