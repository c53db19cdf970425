// The Android roles of classes and objects, and Room storage: what an
// Android project's annotations and supertypes say a declaration is.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/extractors/kotlinextractor/walker.h"

namespace tarvo::kotlinextractor {

namespace {

// Compares whole names with their case, so the list must hold bare names without the at sign or
// arguments: "hiltandroidapp" does not match "HiltAndroidApp".
bool androidHas(const StringList& annotations, std::string_view name) {
  for (const std::string& a : annotations) {
    if (a == name) return true;
  }
  return false;
}

// An empty component sets only the framework: the declaration is known to be Android, but
// android_component stays absent.
void androidRole(facts::Fact& fact, std::string_view component) {
  if (!component.empty()) kotlinSetProp(fact, "android_component", component);
  kotlinSetProp(fact, "framework", "android");
}

}  // namespace

// Trims, cuts at the first type argument, bracket or space, then keeps what follows the last dot:
// "  x.y.Z<T>  " becomes "x.y.Z" and then "Z".
std::string extractTypeName(std::string_view entry) {
  entry = base::trim_space(entry);
  // The trim has to come first, because a leading space would be the first cut and leave nothing.
  // With none of these characters present, find_first_of gives npos and the whole entry stays.
  entry = entry.substr(0, entry.find_first_of("<( \t\n\r\f\v"));
  entry = base::trim_space(entry);
  return std::string(lastDotted(entry));
}

StringList parseSupertypes(std::string_view supertypes) {
  StringList out;
  int depth = 0;
  size_t start = 0;
  // An entry whose name comes out empty is dropped, so ", ," gives an empty list.
  const auto flush = [&](size_t end) {
    std::string name = extractTypeName(supertypes.substr(start, end - start));
    if (!name.empty()) out.push_back(std::move(name));
  };
  for (size_t i = 0; i < supertypes.size(); ++i) {
    const char c = supertypes[i];
    if (c == '(' || c == '<') {
      ++depth;
    } else if (c == ')' || c == '>') {
      --depth;
    } else if (c == ',' && depth == 0) {
      flush(i);
      start = i + 1;
    }
  }
  // No comma follows the last entry, so it is flushed here.
  flush(supertypes.size());
  return out;
}

bool supertypeMatches(std::string_view supertypes, std::initializer_list<std::string_view> names) {
  if (supertypes.empty()) return false;
  for (const std::string& s : parseSupertypes(supertypes)) {
    for (const std::string_view n : names) {
      if (s == n) return true;
    }
  }
  return false;
}

// Each rule returns as soon as it matches, so the order of the lines decides between roles. A
// declaration that matches nothing leaves the fact untouched.
void addAndroidProps(facts::Fact& fact, std::string_view simpleName, const StringList& annotations,
                     std::string_view supertypes) {
  const auto super = [&](std::initializer_list<std::string_view> names) { return supertypeMatches(supertypes, names); };
  if (androidHas(annotations, "HiltAndroidApp")) return androidRole(fact, "application");
  if (androidHas(annotations, "HiltViewModel")) return androidRole(fact, "viewmodel");
  // This branch returns in every case, so an entry point whose supertypes are not listed gets the
  // framework alone and never reaches the name rules below.
  if (androidHas(annotations, "AndroidEntryPoint")) {
    if (super({"Activity", "ComponentActivity", "AppCompatActivity", "FragmentActivity"})) {
      return androidRole(fact, "activity");
    }
    if (super({"Fragment"})) return androidRole(fact, "fragment");
    if (super({"Service"})) return androidRole(fact, "service");
    if (super({"BroadcastReceiver"})) return androidRole(fact, "broadcast_receiver");
    return androidRole(fact, "");
  }
  // Tested before Module: a declaration with both annotations gets di_component and no di_module.
  if (androidHas(annotations, "Component") || androidHas(annotations, "Subcomponent")) {
    kotlinSetProp(fact, "di_component", true);
    return androidRole(fact, "");
  }
  if (androidHas(annotations, "Module")) {
    kotlinSetProp(fact, "di_module", true);
    return androidRole(fact, "di_module");
  }
  // The name ending wins over the supertype rows below: ListViewModel extending Fragment is a
  // viewmodel.
  if (simpleName.ends_with("ViewModel") || super({"ViewModel"})) return androidRole(fact, "viewmodel");
  if (super({"Application"})) return androidRole(fact, "application");
  if (super({"Activity", "ComponentActivity", "AppCompatActivity"})) return androidRole(fact, "activity");
  if (super({"Fragment"})) return androidRole(fact, "fragment");
  if (super({"Service", "FirebaseMessagingService", "IntentService", "JobIntentService"})) {
    return androidRole(fact, "service");
  }
  if (super({"BroadcastReceiver"})) return androidRole(fact, "broadcast_receiver");
  if (super({"ContentProvider"})) return androidRole(fact, "content_provider");
  if (super({"Worker", "CoroutineWorker", "ListenableWorker"})) return androidRole(fact, "worker");
  // Name endings come last, so UploadRepository extending CoroutineWorker is already a worker by
  // now.
  if (simpleName.ends_with("Repository") || simpleName.ends_with("RepositoryImpl")) {
    return androidRole(fact, "repository");
  }
  if (simpleName.ends_with("UseCase")) return androidRole(fact, "usecase");
}

std::optional<facts::Fact> detectRoomStorage(std::string_view simpleName, const StringList& annotations,
                                             const base::Str& file, int line, const base::Str& dir) {
  std::string_view kind;
  // Entity wins over Dao and Dao over Database, whatever their order in the source.
  if (androidHas(annotations, "Entity")) {
    kind = "entity";
  } else if (androidHas(annotations, "Dao")) {
    kind = "dao";
  } else if (androidHas(annotations, "Database")) {
    kind = "database";
  } else {
    return std::nullopt;
  }
  const kotlinTexts& T = kotlinT();
  facts::Fact f;
  f.kind = T.storage;
  // Only the simple name is used, so a Dao nested in Outer is named without Outer.
  f.name = std::string(dir.view()) + "." + std::string(simpleName);
  f.file = file;
  f.line = line;
  kotlinSetProp(f, "storage_kind", kind);
  kotlinSetProp(f, T.language, T.kotlin);
  kotlinSetProp(f, "framework", "room");
  f.AddRelation(T.declares, dir);
  return f;
}

}  // namespace tarvo::kotlinextractor
