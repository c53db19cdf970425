// Expensive-call detectors: from the call as written and what the function
// records know, whether a loop call pays for storage, the network, the file
// system or a database, judged by the rules of the calling file's language.
#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/perf/analysis.h"

namespace tarvo::perf {

namespace {

// Looked for as whole words inside the short name, with case kept: "Fetch" and "fetch" are
// separate entries because neither finds the other.
constexpr std::array<std::string_view, 89> kIOKeywords = {"Query", "Find", "Save", "Exec", "Fetch", "Insert", "Update", "Delete", "Request", "RPC", "execute", "executemany", "scalars", "scalar", "fetchone", "fetchall", "fetchmany", "commit", "flush", "refresh", "merge", "bulk_create", "bulk_update", "bulk_save_objects", "bulk_insert_mappings", "add_all", "get_or_create", "update_or_create", "where", "find_by", "find_each", "find_in_batches", "pluck", "update_all", "destroy_all", "upsert_all", "insert_all", "increment!", "decrement!", "touch", "reload", "exists?", "save", "save!", "destroy", "destroy!", "update", "update!", "fetch", "fetchRequest", "dataTask", "contentsOf", "load", "insert", "enqueue", "upsert", "query", "deleteBy", "findBy", "getAll", "loadAll", "await", "awaitResponse", "findMany", "findFirst", "findUnique", "findOne", "createMany", "updateMany", "deleteMany", "aggregate", "queryRaw", "findAll", "findById", "saveAll", "deleteById", "deleteAll", "existsById", "getForObject", "postForObject", "queryForObject", "queryForList", "batchUpdate", "createQuery", "createNativeQuery", "getResultList", "getSingleResult", "exchange", "retrieve"};
// Looked for as plain substrings of the whole callee, with no word boundary, so "db." is also
// found in "userdb.get".
constexpr std::array<std::string_view, 11> kIOMarkers = {"db.", "sql.", "http.", "requests.", "httpx.", "aiohttp.", "urllib.request", "urlopen", "axios", "URLSession", "NSFetchRequest"};
constexpr std::array<std::string_view, 10> kQueryBuilderKeywords = {"findMany", "findFirst", "findUnique", "findOne", "createMany", "updateMany", "deleteMany", "aggregate", "queryRaw", "executeRaw"};
// Compared with the whole short name, not searched for inside it: "execute" is a hit,
// "executeBatch" is not.
constexpr std::array<std::string_view, 14> kQueryMethods = {"execute", "executemany", "scalars", "scalar", "fetchone", "fetchall", "fetchmany", "bulk_create", "bulk_update", "bulk_save_objects", "bulk_insert_mappings", "add_all", "get_or_create", "update_or_create"};
// Names too common to say anything about I/O. buildMethodSets keeps them out of both kinds of
// method-name set.
constexpr std::array<std::string_view, 17> kNeutralNames = {"get", "set", "put", "add", "remove", "getValue", "getOrNull", "getOrDefault", "getOrElse", "getOrPut", "contains", "indexOf", "first", "last", "component1", "component2", "component3"};
constexpr std::array<std::string_view, 8> kGoPrefixes = {"Is", "Has", "New", "Err", "To", "As", "Can", "Should"};
// Keywords taken out of kIOKeywords for Go callers. Only an entry spelled exactly the same is
// removed.
constexpr std::array<std::string_view, 12> kGoExcluded = {"merge", "aggregate", "where", "findMany", "findFirst", "findUnique", "findOne", "createMany", "updateMany", "deleteMany", "queryRaw", "executeRaw"};
constexpr std::array<std::string_view, 7> kSwiftMethods = {"dataTask", "downloadTask", "uploadTask", "fetchRequest", "contentsOf", "download", "upload"};
constexpr std::array<std::string_view, 4> kSwiftMarkers = {"URLSession", "NSFetchRequest", "URLRequest", ".dataTask"};
constexpr std::array<std::string_view, 24> kJvmKeywords = {"insert", "upsert", "execute", "executeUpdate", "enqueue", "query", "createNativeQuery", "getResultList", "getSingleResult", "batchUpdate", "awaitResponse", "findById", "findBy", "findAll", "getAll", "loadAll", "saveAll", "deleteById", "deleteAll", "existsById", "getForObject", "postForObject", "exchange", "retrieve"};
constexpr std::array<std::string_view, 2> kJvmMarkers = {"db.", "sql."};
constexpr std::array<std::string_view, 6> kTSMarkers = {"axios", "http.", "https.", "db.", "sql.", "prisma."};
// Sets aside a hit in the method-name set only; a storage name, an I/O record or a marker still
// makes such a call count.
constexpr std::array<std::string_view, 2> kTSNeutral = {"init", "setup"};
constexpr std::array<std::string_view, 24> kDartKeywords = {"insertOnConflictUpdate", "insertReturning", "selectOnly", "customSelect", "customStatement", "getSingleOrNull", "getSingle", "watchSingle", "rawQuery", "rawInsert", "rawUpdate", "rawDelete", "openDatabase", "readAsString", "readAsBytes", "writeAsString", "writeAsBytes", "loadString", "getApplicationDocumentsDirectory", "getTemporaryDirectory", "putAll", "getAllSync", "findAll", "findFirst"};
constexpr std::array<std::string_view, 17> kDartMarkers = {"db.", "_db.", "database.", "_database.", "http.", "dio.", "_dio.", "client.", "_client.", "prefs.", "_prefs.", "isar.", "_isar.", "firestore.", "_firestore.", "rootBundle.", "supabase."};
constexpr std::array<std::string_view, 5> kDartNeutral = {"call", "build", "createState", "noSuchMethod", "toString"};
constexpr std::array<std::string_view, 24> kRustKeywords = {"fetch_one", "fetch_all", "fetch_optional", "execute_many", "query_as", "query_one", "query_opt", "query_row", "load_iter", "get_results", "get_result", "send_request", "request_builder", "read_to_string", "read_to_end", "read_dir", "write_all", "create_dir_all", "copy_file", "remove_file", "metadata_at", "open_file", "from_reader", "to_writer"};
// Searched for in the lowercased callee, so an entry with a capital letter could never be found.
constexpr std::array<std::string_view, 16> kRustMarkers = {"pool.", "db.", "conn.", "connection.", "client.", "transaction.", "tx_db.", "repo.", "repository.", "store.", "fs::", "tokio::fs", "reqwest::", "sqlx::", "diesel::", "redis."};
// Blocks only the method-name set. "store.insert" is neutral by its short name but still counts
// through the "store." marker.
constexpr std::array<std::string_view, 31> kRustNeutral = {"new", "with_capacity", "default", "clone", "send", "recv", "try_send", "try_recv", "poll", "poll_next", "poll_ready", "next", "iter", "iter_mut", "into_iter", "collect", "lock", "read", "write", "borrow", "borrow_mut", "push", "insert", "get", "set", "update", "len", "is_empty", "await", "spawn", "wait"};
// Checked ahead of the storage names, so these short names are turned down by the C# branch even
// when the callee is a storage name.
constexpr std::array<std::string_view, 4> kCSharpInMemory = {"AddOrUpdate", "InsertRange", "FindIndex", "FindLastIndex"};

constexpr std::array<std::string_view, 5> kRubyInMemoryNames = {"merge", "merge!", "reverse_merge",
                                                                "reverse_merge!", "insert"};

// Whole-string, case-sensitive equality, in contrast to containsKeyword, which looks for words
// inside a name.
template <size_t N>
bool detectorsIn(const std::array<std::string_view, N>& table, std::string_view s) {
  for (std::string_view e : table) {
    if (e == s) return true;
  }
  return false;
}

// A keyword list grouped by first byte: a name is tried only against the
// keywords that begin with one of its own bytes, which rules out nearly all
// of a long list at once.
class detectorsKeywords {
 public:
  // Keeps views, not copies, so the table's text must outlive this object; the tables used here
  // are string literals. A keyword equal to an entry of leaveOut is dropped.
  template <size_t N>
  explicit detectorsKeywords(const std::array<std::string_view, N>& table,
                             std::span<const std::string_view> leaveOut = {}) {
    for (std::string_view k : table) {
      // The empty test has to come first, because front() below needs at least one byte.
      if (k.empty() || std::find(leaveOut.begin(), leaveOut.end(), k) != leaveOut.end()) continue;
      byFirst_[static_cast<unsigned char>(k.front())].push_back(k);
    }
  }
  // A keyword found in name must begin with a byte that name holds, so skipping the other groups
  // loses no match. For "userFind" the group of "F" is tried because of the fifth byte, and "Find"
  // is accepted there after the lowercase "r".
  bool AnyIn(std::string_view name) const {
    std::array<bool, 256> seen{};
    for (char c : name) {
      // char may be signed; without the cast a byte above 127 would become a negative index.
      const auto b = static_cast<unsigned char>(c);
      // A repeated byte would only try the same group again, and containsKeyword already looks at
      // every position of the name.
      if (seen[b]) continue;
      seen[b] = true;
      for (std::string_view k : byFirst_[b]) {
        if (containsKeyword(name, k)) return true;
      }
    }
    return false;
  }

 private:
  std::array<std::vector<std::string_view>, 256> byFirst_;
};

// The function-local static is built on the first call and shared from then on, so the grouping is
// paid for once and not per call judged. The same holds for the accessors below.
const detectorsKeywords& detectorsIOKeywords() {
  static const detectorsKeywords k(kIOKeywords);
  return k;
}
const detectorsKeywords& detectorsGoKeywords() {
  static const detectorsKeywords k(kIOKeywords, kGoExcluded);
  return k;
}
const detectorsKeywords& detectorsQueryBuilderSet() {
  static const detectorsKeywords k(kQueryBuilderKeywords);
  return k;
}
const detectorsKeywords& detectorsJvmKeywords() {
  static const detectorsKeywords k(kJvmKeywords);
  return k;
}
const detectorsKeywords& detectorsDartKeywords() {
  static const detectorsKeywords k(kDartKeywords);
  return k;
}
const detectorsKeywords& detectorsRustKeywords() {
  static const detectorsKeywords k(kRustKeywords);
  return k;
}

template <size_t N>
bool detectorsAnyMarker(const std::array<std::string_view, N>& table, std::string_view callee) {
  for (std::string_view m : table) {
    if (callee.find(m) != std::string_view::npos) return true;
  }
  return false;
}

bool detectorsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool detectorsLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool detectorsAlnum(char c) { return detectorsUpper(c) || detectorsLowerOrDigit(c); }

// Changes ASCII letters only, whatever the locale, and leaves other bytes as they are.
std::string detectorsLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (detectorsUpper(c)) c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Everything before the last ".": "a.b.find" gives "a.b", and a callee without a dot gives an
// empty view.
std::string_view detectorsReceiver(std::string_view callee) {
  const size_t dot = callee.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : callee.substr(0, dot);
}

const funcInfo* detectorsKnown(std::string_view callee, const FuncIndex& functions) {
  return functions.Find(callee);
}

// A storage name, or a known callee that performs I/O.
bool detectorsStoredOrResolved(std::string_view callee, const Names& storage,
                               const FuncIndex& functions) {
  if (storage.contains(callee)) return true;
  const funcInfo* known = detectorsKnown(callee, functions);
  return known && known->PerformsIO;
}

bool detectorsInSet(const Names* set, std::string_view name) {
  return set && set->contains(name);
}

bool detectorsQueryBuilder(std::string_view shortName) {
  return detectorsQueryBuilderSet().AnyIn(shortName);
}

// getFoo, isBar, hasBaz: accessors that a Java method-name set would wrongly
// take for the I/O method of the same short name elsewhere.
bool detectorsJavaAccessor(std::string_view name) {
  // The capital after the prefix is required: "getUser" is an accessor, while "get", "getter" and
  // "issue" are not. "find" and "matches" are taken only as whole names.
  if (name == "find" || name == "matches") return true;
  for (std::string_view prefix : {std::string_view("get"), std::string_view("is"),
                                  std::string_view("has")}) {
    if (name.size() > prefix.size() && name.starts_with(prefix) &&
        detectorsUpper(name[prefix.size()])) {
      return true;
    }
  }
  return false;
}

bool detectorsListed(const std::vector<Str>& list, std::string_view callee) {
  for (const Str& s : list) {
    if (s == callee) return true;
  }
  return false;
}

// The detector of the caller's file, by its suffix.
bool detectorsFirstAnswer(std::string_view callee, const funcInfo& caller, const RepoScope& scope,
                          const Names* methods) {
  // Picks one detector by file suffix, compared with case. A suffix that no branch names falls
  // through to the generic isExpensiveCall, as does Ruby once its in-memory names are turned down.
  const std::string_view file = caller.File;
  const std::string_view name = shortName(callee);
  auto ends = [&](std::initializer_list<std::string_view> suffixes) {
    for (std::string_view s : suffixes) {
      if (file.ends_with(s)) return true;
    }
    return false;
  };
  if (ends({".swift"})) return isExpensiveSwiftCall(callee, scope.storage, scope.functions);
  if (ends({".kt", ".java"})) {
    return isExpensiveJvmCall(callee, scope.storage, scope.functions, methods);
  }
  if (ends({".ts", ".tsx", ".js", ".jsx", ".vue", ".svelte"})) {
    return isExpensiveTSCall(callee, scope.storage, scope.functions, methods);
  }
  if (ends({".dart"})) return isExpensiveDartCall(callee, scope.storage, scope.functions, methods);
  if (ends({".rs"})) return isExpensiveRustCall(callee, scope.storage, scope.functions, methods);
  if (ends({".py"})) {
    // Two opinions are combined for Python: the loose keyword test, which a known record can
    // overrule, and the stricter isConfirmedIOCall, which stands by itself.
    bool generic = isExpensiveCall(callee, scope.storage, nullptr);
    const funcInfo* known = knownCallee(callee, scope);
    // A record found without I/O outweighs a suggestive name. For a known, I/O-free "cart.update"
    // the keyword "update" makes generic true and this line takes it back, unless the callee is a
    // storage name.
    if (known && !known->PerformsIO && !scope.storage.contains(callee)) generic = false;
    return generic || isConfirmedIOCall(callee, scope.storage, scope.functions, methods);
  }
  // C and C++ never consult the loose keyword list, so a short name such as "update" is not enough
  // by itself.
  if (ends({".cpp", ".cc", ".cxx", ".hpp", ".hxx", ".h", ".c"})) {
    return isConfirmedIOCall(callee, scope.storage, scope.functions, methods);
  }
  if (ends({".php"})) {
    bool generic = isExpensiveCall(callee, scope.storage, nullptr);
    // Looks in the plain index only; unlike the Python branch, it does not try the dotted
    // spelling.
    const funcInfo* known = detectorsKnown(callee, scope.functions);
    if (known && !known->PerformsIO && !scope.storage.contains(callee)) generic = false;
    const bool confirmed = isConfirmedIOCall(callee, scope.storage, scope.functions, methods);
    // An in-memory name discards the keyword answer but not the confirmed one: "where" is a
    // keyword, yet here it needs storage, an I/O record, the method set or a marker behind it.
    if (phpInMemory(callee)) return confirmed;
    return generic || confirmed;
  }
  if (ends({".cs"})) {
    if (detectorsIn(kCSharpInMemory, name)) return false;
    return isExpensiveCall(callee, scope.storage, nullptr);
  }
  if (ends({".go"})) return isExpensiveGoCall(callee, scope.storage, scope.functions);
  // This refusal comes before the storage test, but it is not final: loopCallVerdict can still
  // count the call through an I/O record or the caller's IOCalls.
  if (ends({".rb"}) && rubyInMemory(callee)) return false;
  return isExpensiveCall(callee, scope.storage, nullptr);
}

}  // namespace

// The result is a view into callee and lives no longer than that text. "::" does not separate, so
// "fs::read_dir" comes back whole, and keyword searches still find "read_dir" in it because ":" is
// a word boundary.
std::string_view shortName(std::string_view callee) {
  const size_t dot = callee.rfind('.');
  return dot == std::string_view::npos ? callee : callee.substr(dot + 1);
}

// Any byte that is not an ASCII letter or digit, "_" included, makes a boundary, and so does a
// step from lowercase or digit to uppercase. "userFind" therefore splits before "F", but
// "URLFetch" does not, since "L" and "F" are both capitals.
bool wordBoundary(char a, char b) {
  if (!detectorsAlnum(a) || !detectorsAlnum(b)) return true;
  return detectorsLowerOrDigit(a) && detectorsUpper(b);
}

bool containsKeyword(std::string_view name, std::string_view keyword) {
  if (keyword.empty()) return false;
  // The search goes on after a failed occurrence. In "prefetch_fetch" the first "fetch" follows
  // "e" and is refused, while the second follows "_" and is accepted.
  for (size_t at = name.find(keyword); at != std::string_view::npos;
       at = name.find(keyword, at + 1)) {
    const size_t end = at + keyword.size();
    const bool left = at == 0 || wordBoundary(name[at - 1], name[at]);
    const bool right = end == name.size() || wordBoundary(name[end - 1], name[end]);
    // Both ends must be boundaries: "where" is found in "whereIn" but neither in "somewhere" nor
    // in "whereabouts".
    if (left && right) return true;
  }
  return false;
}

bool constantReceiver(std::string_view callee) {
  const size_t dot = callee.rfind('.');
  // No dot, or a dot in first place, means there is no receiver to judge.
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view receiver = callee.substr(0, dot);
  const size_t colons = receiver.rfind("::");
  // Only the part after the last "::" counts, and only its first letter: "shop::Order.find" is
  // judged by "Order". Dots are not split further, so "app.User.find" is judged by the "a" of
  // "app".
  if (colons != std::string_view::npos) receiver = receiver.substr(colons + 2);
  return !receiver.empty() && detectorsUpper(receiver.front());
}

// The broadest test, where one keyword in the short name is enough. With null associations the
// last rule never applies.
bool isExpensiveCall(std::string_view callee, const Names& storage, const Names* associations) {
  if (storage.contains(callee)) return true;
  const std::string_view name = shortName(callee);
  if (detectorsIOKeywords().AnyIn(name)) return true;
  if (detectorsAnyMarker(kIOMarkers, callee)) return true;
  // An association is read from an instance, so with "items" as an association "order.items"
  // counts, while "Order.items" has a constant as receiver and does not.
  return detectorsInSet(associations, name) && !constantReceiver(callee);
}

bool goStatesOrBuilds(std::string_view name) {
  // Each prefix is tried as listed and in lowercase, and needs a capital or "_" after it:
  // "IsQuery", "isQuery" and "is_query" qualify, "issueQuery" does not. A name that is just the
  // prefix never does.
  for (std::string_view prefix : kGoPrefixes) {
    if (name.size() <= prefix.size()) continue;
    if (!name.starts_with(prefix) && !name.starts_with(detectorsLower(prefix))) continue;
    const char next = name[prefix.size()];
    if (detectorsUpper(next) || next == '_') return true;
  }
  return false;
}

// Takes the last path element up to its first dot: "internal/http.Client.Get" gives "http".
// Without a dot the whole element is returned.
std::string_view goPackageName(std::string_view callee) {
  const size_t slash = callee.rfind('/');
  std::string_view last = slash == std::string_view::npos ? callee : callee.substr(slash + 1);
  return last.substr(0, last.find('.'));
}

bool goIOPackage(std::string_view callee, const FuncIndex& functions) {
  for (std::string_view marker : kIOMarkers) {
    if (callee.find(marker) == std::string_view::npos) continue;
    // The repository's own package named http is not net/http.
    if (marker == "http." && functions.contains(callee) && goPackageName(callee) == "http") {
      // Only this marker is passed over; a later marker in the same callee can still answer yes.
      continue;
    }
    return true;
  }
  return false;
}

bool isExpensiveGoCall(std::string_view callee, const Names& storage, const FuncIndex& functions) {
  if (storage.contains(callee)) return true;
  const std::string_view name = shortName(callee);
  // This refusal stands after storage and before both name tests, so "http.NewRequest" is not
  // counted although it holds the keyword "Request" and the marker "http.".
  if (goStatesOrBuilds(name)) return false;
  if (detectorsGoKeywords().AnyIn(name)) return true;
  return goIOPackage(callee, functions);
}

bool isSwiftIOSink(std::string_view callee) { return detectorsAnyMarker(kSwiftMarkers, callee); }

bool isExpensiveSwiftCall(std::string_view callee, const Names& storage,
                          const FuncIndex& functions) {
  if (storage.contains(callee)) return true;
  // A known record settles the matter in both directions: a repository function called "upload"
  // that performs no I/O is not taken for the framework method.
  if (const funcInfo* known = detectorsKnown(callee, functions)) return known->PerformsIO;
  return detectorsIn(kSwiftMethods, shortName(callee)) || isSwiftIOSink(callee);
}

// Rests on names and records the repository itself supplies, without looking for keywords or
// markers.
bool isJvmStorageBackedCall(std::string_view callee, const Names& storage,
                            const FuncIndex& functions, const Names* methods) {
  return detectorsStoredOrResolved(callee, storage, functions) ||
         detectorsInSet(methods, shortName(callee));
}

// A known record without I/O does not stop the keyword and marker tests here. loopCallVerdict
// later drops the calls that only a marker in their own path made count.
bool isExpensiveJvmCall(std::string_view callee, const Names& storage, const FuncIndex& functions,
                        const Names* methods) {
  if (isJvmStorageBackedCall(callee, storage, functions, methods)) return true;
  if (detectorsJvmKeywords().AnyIn(shortName(callee))) return true;
  return detectorsAnyMarker(kJvmMarkers, callee);
}

bool isExpensiveTSCall(std::string_view callee, const Names& storage, const FuncIndex& functions,
                       const Names* methods) {
  if (detectorsStoredOrResolved(callee, storage, functions)) return true;
  const std::string_view name = shortName(callee);
  // "fetch" must be the entire short name and needs no support from the method set, so it counts
  // even when methods is null.
  if ((detectorsInSet(methods, name) && !detectorsIn(kTSNeutral, name)) || name == "fetch") {
    return true;
  }
  // Query-builder words count only for callees the repository does not define; a function of its
  // own with such a name must qualify by one of the other rules.
  if (!functions.contains(callee) && detectorsQueryBuilder(name)) return true;
  return detectorsAnyMarker(kTSMarkers, callee);
}

bool isExpensiveDartCall(std::string_view callee, const Names& storage,
                         const FuncIndex& functions, const Names* methods) {
  if (detectorsStoredOrResolved(callee, storage, functions)) return true;
  const std::string_view name = shortName(callee);
  if (detectorsInSet(methods, name) && !detectorsIn(kDartNeutral, name)) return true;
  // Longer variants are covered by the word search: "readAsStringSync" holds "readAsString"
  // followed by a capital.
  if (detectorsDartKeywords().AnyIn(name)) return true;
  return detectorsAnyMarker(kDartMarkers, callee);
}

bool isExpensiveRustCall(std::string_view callee, const Names& storage,
                         const FuncIndex& functions, const Names* methods) {
  if (detectorsStoredOrResolved(callee, storage, functions)) return true;
  const std::string_view name = shortName(callee);
  if (detectorsInSet(methods, name) && !detectorsIn(kRustNeutral, name)) return true;
  // Keywords see the name as written, since containsKeyword needs its capitals to find boundaries;
  // markers see it lowercased, so "Pool.acquire" matches "pool.".
  return detectorsRustKeywords().AnyIn(name) ||
         detectorsAnyMarker(kRustMarkers, detectorsLower(callee));
}

// Stricter than isExpensiveCall on names: a query method must be the whole short name, and the
// wider keyword list is not used. "executeBatch" passes there through the word "execute" but finds
// no name rule here.
bool isConfirmedIOCall(std::string_view callee, const Names& storage, const FuncIndex& functions,
                       const Names* methods) {
  if (detectorsStoredOrResolved(callee, storage, functions)) return true;
  const std::string_view name = shortName(callee);
  if (detectorsIn(kQueryMethods, name) || detectorsInSet(methods, name) || name == "fetch") {
    return true;
  }
  if (detectorsQueryBuilder(name)) return true;
  return detectorsAnyMarker(kIOMarkers, callee);
}

bool phpInMemory(std::string_view callee) {
  const std::string_view name = shortName(callee);
  // Covers plain function calls such as "array_merge"; any ".", ":", ">" or "\" in the callee
  // means it is qualified, and the rule is not applied.
  if (name.starts_with("array_") && callee.find_first_of(".:>\\") == std::string_view::npos) {
    return true;
  }
  if (name == "where") return true;
  // The size test protects the index, and the capital separates "whereIn" from "whereabouts".
  return name.size() > 5 && name.starts_with("where") && detectorsUpper(name[5]);
}

bool cacheReceiver(std::string_view callee) {
  if (callee.find('.') == std::string_view::npos) return false;
  // The search is for a substring of the lowercased receiver, so "Rails.cache.fetch" is found
  // through "rails.cache".
  const std::string receiver = detectorsLower(detectorsReceiver(callee));
  return receiver.find("cache") != std::string::npos || receiver.find("redis") != std::string::npos;
}

bool rubyInMemory(std::string_view callee) {
  const std::string_view name = shortName(callee);
  if (detectorsIn(kRubyInMemoryNames, name)) return true;
  if (name.starts_with("will_save_change_to_") || name.starts_with("saved_change_to_")) return true;
  // "params.fetch" reads a value already in memory, while the same method on a cache goes out to a
  // store. Without the receiver test both would be treated alike.
  return name == "fetch" && !cacheReceiver(callee);
}

// Hashes worked out ahead of time must come from here, since Put and Find compare the stored hash
// before they look at the name.
uint64_t functionNameHash(std::string_view name) { return base::StrHash()(name); }

uint64_t NameIndex::Hash(std::string_view s) const {
  // Only a dotted index uses the loop below. There "app/models.find" and "app.models.find" must
  // hash alike, or Find would stop before Same could accept them.
  if (!dotted_) return functionNameHash(s);
  uint64_t h = 14695981039346656037ull;  // FNV-1a, reading "/" as "."
  for (char c : s) {
    h ^= static_cast<unsigned char>(c == '/' ? '.' : c);
    h *= 1099511628211ull;
  }
  // Slots are chosen by the low bits, so the high bits are folded down into them.
  return h ^ (h >> 29);
}

void NameIndex::Prefetch(uint64_t hash) const {
  // With no slots, size() - 1 would wrap around and there would be no element to point at. The
  // prefetch is a hint and changes no result.
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

bool NameIndex::Same(std::string_view a, std::string_view b) const {
  // Reading "/" as "." replaces one byte by one byte, so names of different length are never the
  // same, even in a dotted index.
  if (a.size() != b.size()) return false;
  if (!dotted_) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] == '/' ? '.' : a[i]) != (b[i] == '/' ? '.' : b[i])) return false;
  }
  return true;
}

void NameIndex::Reserve(size_t n) {
  // The slot count stays a power of two, which the masks rely on, and at least twice n: for n =
  // 100 it goes 16, 32, 64, 128, 256. With that room, n distinct names go in without another Grow.
  size_t want = 16;
  while (want < 2 * n) want *= 2;
  if (want > slots_.size()) Grow(want);
}

// slots must be a power of two and larger than the number of entries held, or the probe below
// would find no free place.
void NameIndex::Grow(size_t slots) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slots, Slot{});
  const size_t mask = slots - 1;
  for (const Slot& s : old) {
    if (!s.rec) continue;
    // The stored hash gives the new place without reading the name again. Names need no comparing
    // either, because Put has already kept the entries distinct.
    size_t i = s.hash & mask;
    while (slots_[i].rec) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

const funcInfo* NameIndex::Put(const funcInfo* rec) { return Put(rec, Hash(rec->Name)); }

// The hash passed in must equal Hash(rec->Name) of this index, dotted or not; an entry filed under
// another hash would not be found by name. The record is kept by pointer and must stay where it
// is.
const funcInfo* NameIndex::Put(const funcInfo* rec, uint64_t h) {
  // Keeps the table at most half full: with 16 slots the ninth entry doubles it to 32. The free
  // slots this leaves are what ends the open loops here and in Find.
  if (2 * (used_ + 1) > slots_.size()) Grow(slots_.empty() ? 16 : 2 * slots_.size());
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.rec) {
      s = Slot{h, rec};
      ++used_;
      return nullptr;
    }
    // The last record of a name wins. The slot keeps its hash, used_ does not change, and the
    // caller gets the earlier record back, which is how it learns of a duplicate.
    if (s.hash == h && Same(s.rec->Name, rec->Name)) return std::exchange(s.rec, rec);
  }
}

const funcInfo* NameIndex::Find(std::string_view name) const {
  // A table never filled has no slots, and the mask below would wrap.
  if (slots_.empty()) return nullptr;
  const uint64_t h = Hash(name);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    // Entries are never removed, so a free slot on the probe path proves that the name is absent.
    if (!s.rec) return nullptr;
    if (s.hash == h && Same(s.rec->Name, name)) return s.rec;
  }
}

const funcInfo* knownCallee(std::string_view callee, const RepoScope& scope) {
  if (const funcInfo* known = detectorsKnown(callee, scope.functions)) return known;
  // A dotted form holds no "/": a callee with one cannot be among them.
  if (callee.find('/') != std::string_view::npos) return nullptr;
  // Reached only after the plain index failed, so an exact spelling takes precedence over a record
  // whose "/" is read as ".".
  return scope.dotted.Find(callee);
}

// Works in two passes, because a record without I/O may stand before the I/O record that brings
// its short name into the count. The keys are views into the records' names; the sets returned
// hold their own copies.
MethodSets buildMethodSets(const std::vector<funcInfo>& records) {
  struct ioNameCount {
    int all = 0;
    int io = 0;
  };
  using Counts = std::unordered_map<std::string_view, ioNameCount, base::StrHash, base::StrEq>;
  MethodSets sets;
  // The family of every record, Go left out; only short names that some
  // I/O record of the family bears can end up in its set, so only those
  // are counted.
  std::map<std::string, Counts, std::less<>> counts;
  std::vector<Counts*> familyOf(records.size(), nullptr);
  // Remembers the last extension, so a run of records with the same one skips langFamily and the
  // map look-up.
  std::string lastExt;
  bool haveLast = false;
  Counts* lastCounts = nullptr;
  for (size_t i = 0; i < records.size(); ++i) {
    const std::string_view file = records[i].File;
    const size_t dot = file.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? file : file.substr(dot);
    if (!haveLast || ext != lastExt) {
      haveLast = true;
      lastExt.assign(ext);
      const std::string family = langFamily(file);
      // The pointer stays good while further families are added, since std::map does not move its
      // elements.
      lastCounts = family == ".go" ? nullptr : &counts[family];
    }
    familyOf[i] = lastCounts;
    if (!lastCounts || !records[i].PerformsIO) continue;
    const std::string_view name = shortName(records[i].Name);
    // One I/O record is enough for this loose set, whereas a family's set also requires that no
    // other record of the name lacks I/O.
    if (!detectorsIn(kNeutralNames, name)) sets.io.emplace(name);
    ++(*lastCounts)[name].io;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    if (!familyOf[i] || familyOf[i]->empty()) continue;
    // Uses find and not [], so that names without an I/O record are not added.
    auto it = familyOf[i]->find(shortName(records[i].Name));
    if (it != familyOf[i]->end()) ++it->second.all;
  }
  for (const auto& [family, byName] : counts) {
    Names names;
    for (const auto& [name, c] : byName) {
      // Equal counts mean that every record of the name in this family performs I/O. If three
      // records are called "loadPage" and two do I/O, 2 against 3 keeps the name out.
      if (c.io == c.all && !detectorsIn(kNeutralNames, name)) names.emplace(name);
    }
    if (!names.empty()) sets.byFamily.emplace(family, std::move(names));
  }
  return sets;
}

const Names* methodSetFor(std::string_view callee, const funcInfo& caller,
                          const FuncIndex& functions, const MethodSets& sets) {
  const std::string family = langFamily(caller.File);
  // Families outside this list consult the loose cross-family set, even for a callee the
  // repository knows.
  if (family != "js" && family != "jvm" && family != "c" && family != ".rs" &&
      family != "dotnet") {
    return &sets.io;
  }
  // A callee with a record of its own is judged by that record, not by what others of the same
  // short name do.
  if (functions.contains(callee)) return nullptr;
  auto it = sets.byFamily.find(family);
  if (it == sets.byFamily.end()) return nullptr;
  if (caller.File.ends_with(".java") && detectorsJavaAccessor(shortName(callee))) return nullptr;
  // Points into sets, which must outlive the use of the result.
  return &it->second;
}

// Names the reason for a call already found to count; it does not decide whether it counts. The
// reasons are tried in a fixed order, and the first that holds is given, so a storage name that
// also performs I/O reports "storage". "name" is what remains when no firmer reason is found.
std::string callBasis(std::string_view callee, bool callerIsGo, const RepoScope& scope,
                      const Names* methods, const funcInfo& caller) {
  if (scope.storage.contains(callee)) return "storage";
  if (detectorsListed(caller.IOCalls, callee)) return "io-primitive";
  const funcInfo* known = knownCallee(callee, scope);
  if (known && known->PerformsIO) return "resolved-io";
  // Go stops here, since its detector uses neither the method sets nor the query-method list.
  if (callerIsGo) return goIOPackage(callee, scope.functions) ? "io-receiver" : "name";
  const std::string_view name = shortName(callee);
  if (detectorsInSet(methods, name)) return "io-index";
  if (detectorsIn(kQueryMethods, name) || name == "fetch" || detectorsQueryBuilder(name)) {
    return "io-method";
  }
  if (detectorsAnyMarker(kIOMarkers, callee)) return "io-receiver";
  return "name";
}

// True when a marker was found only because of where the repository's own function lives. A known
// "db.format" without I/O holds "db.", but "format" has no I/O keyword, so nothing else speaks for
// it.
bool tokenIsOwnPath(std::string_view callee, const FuncIndex& functions, const NameViews& ioNames,
                    bool callerIsJvm) {
  if (!functions.contains(callee) || ioNames.contains(callee)) return false;
  const std::string_view name = shortName(callee);
  return callerIsJvm ? !detectorsJvmKeywords().AnyIn(name) : !detectorsIOKeywords().AnyIn(name);
}

std::optional<std::string> loopCallVerdict(std::string_view callee, const funcInfo& caller,
                                           const RepoScope& scope, const MethodSets& sets) {
  // A call the caller lists as pure is dropped before any other rule, even if it is a storage
  // name.
  if (detectorsListed(caller.PureCalls, callee)) return std::nullopt;
  const Names* methods = methodSetFor(callee, caller, scope.functions, sets);
  bool counts = detectorsFirstAnswer(callee, caller, scope, methods);
  if (!counts) {
    const funcInfo* known = knownCallee(callee, scope);
    // The comparison with the caller's own name keeps a function that performs I/O and calls
    // itself from being counted by this rule.
    counts = known && known->PerformsIO && callee != caller.Name.view();
  }
  // The caller's own IOCalls list is the last resort, for calls that neither the language's
  // detector nor a record recognised.
  if (!counts) counts = detectorsListed(caller.IOCalls, callee);
  if (!counts) return std::nullopt;
  const std::string family = langFamily(caller.File);
  std::string basis = callBasis(callee, family == ".go", scope, methods, caller);
  // Only the weakest textual basis is questioned, and only in these families; a call resting on
  // storage, a record, the method set or a query method keeps its verdict.
  if (basis == "io-receiver" && (family == "jvm" || family == "dotnet" || family == "js")) {
    // Selects which keyword list tokenIsOwnPath tries. Other suffixes, including those of the
    // "dotnet" and "js" families, use the general list.
    const bool jvmFile = caller.File.ends_with(".kt") || caller.File.ends_with(".java");
    if (tokenIsOwnPath(callee, scope.functions, scope.ioNames, jvmFile)) return std::nullopt;
  }
  return basis;
}

}  // namespace tarvo::perf
