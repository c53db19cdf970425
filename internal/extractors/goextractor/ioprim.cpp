// The I/O primitives of the standard library and common drivers, the marks
// they put on symbols, the stop predicate of I/O propagation, and two probes
// on call targets (one-time blocks, fluent query builders).
#include <re2/re2.h>

#include <cctype>
#include <initializer_list>

#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor {
namespace {

// Expands the groups of one table row into member names. A group
// "Type: A B" gives Type.A and Type.B; a group without a colon lists plain
// names (functions, or already qualified Type.* members).
StringList ioprimMembers(std::initializer_list<std::string_view> groups) {
  // Member names are returned in table order and repeats are not removed. For example, "Tx: Commit
  // Rollback" gives Tx.Commit and Tx.Rollback.
  StringList out;
  for (std::string_view g : groups) {
    std::string prefix;
    // Only the first colon separates the type from its members. The text left after it begins with
    // a space, which the scan below passes over.
    size_t colon = g.find(':');
    if (colon != std::string_view::npos) {
      prefix = std::string(g.substr(0, colon)) + ".";
      g = g.substr(colon + 1);
    }
    size_t start = 0;
    while (start < g.size()) {
      // An empty word, such as the one before the space after a colon, has end equal to start and
      // is skipped. For " A B" the scan meets an empty word at 0, A at 1 and B at 3, and then
      // start becomes 5 and ends the loop.
      size_t end = g.find(' ', start);
      if (end == std::string_view::npos) end = g.size();
      if (end > start) out.push_back(prefix + std::string(g.substr(start, end - start)));
      start = end + 1;
    }
  }
  return out;
}

const StringList& ioprimXormMembers() {
  // Adjacent string literals join into one, so the space at the end of each unfinished line is
  // needed. Without it the last name of that line and the first of the next would merge into one
  // member.
  static const StringList m = ioprimMembers({
      "Session: Get Find FindAndCount Count Exist Insert InsertOne InsertMulti Update Delete Truncate Exec "
      "Query QueryString QueryInterface QuerySliceString Iterate Rows Sum SumInt Sums SumsInt Sync Sync2 "
      "Ping PingContext Begin Commit Rollback DropTable CreateTable",
      "Engine: Get Find FindAndCount Count Exist Insert InsertOne Update Delete Exec Query QueryString "
      "QueryInterface Iterate Rows Sum SumInt Sums SumsInt Sync Sync2 Ping PingContext Transaction DropTables "
      "CreateTables",
  });
  return m;
}

const StringList& ioprimGormMembers() {
  static const StringList m = ioprimMembers({
      "DB: First Take Last Find FindInBatches FirstOrCreate Create CreateInBatches Save Update Updates "
      "UpdateColumn UpdateColumns Delete Count Scan Row Rows Pluck Exec Transaction Begin Commit Rollback",
  });
  return m;
}

const StringList& ioprimRedisMembers() {
  // The group has no colon, so these entries pass through unchanged, and newGoIOEntry later reads
  // the ".*" ending as a whole type.
  static const StringList m = ioprimMembers({"Client.* ClusterClient.* Ring.*"});
  return m;
}

const StringList& ioprimSaramaMembers() {
  static const StringList m = ioprimMembers({"SyncProducer: SendMessage SendMessages"});
  return m;
}

// Both the primitive table and the fluent table loop over these paths, so a path added here gets
// its I/O members and its builder types together.
constexpr std::string_view kIoprimXormPaths[] = {"xorm.io/xorm", "github.com/go-xorm/xorm"};
constexpr std::string_view kIoprimGormPaths[] = {"gorm.io/gorm", "github.com/jinzhu/gorm"};

// Keys must be written without a major-version element, because goIOPrimitive removes it from the
// path before looking up. A key such as "github.com/jackc/pgx/v5" would never be found, while the
// key without "/v5" serves the versioned imports too.
std::map<std::string, StringList, std::less<>> ioprimBuildPrimitives() {
  std::map<std::string, StringList, std::less<>> t;
  // Within a row, a group without a colon lists package functions and a group with one lists
  // methods of that type. Get therefore appears twice here, as the function Get and as Client.Get,
  // and each needs its own entry.
  t["net/http"] = ioprimMembers({
      "Get Head Post PostForm",
      "Client: Do Get Head Post PostForm",
      "RoundTripper: RoundTrip",
      "Transport: RoundTrip",
  });
  t["net"] = ioprimMembers({
      "Dial DialTimeout DialTCP DialUDP DialUnix Listen LookupHost LookupIP LookupAddr LookupCNAME LookupMX "
      "LookupTXT LookupSRV",
      "Dialer: Dial DialContext",
      "Resolver: LookupHost LookupIPAddr LookupAddr",
      "Conn: Read Write",
  });
  t["net/smtp"] = ioprimMembers({"SendMail"});
  t["crypto/tls"] = ioprimMembers({"Dial DialWithDialer"});
  t["database/sql"] = ioprimMembers({
      "DB: Query QueryContext QueryRow QueryRowContext Exec ExecContext Prepare PrepareContext Begin BeginTx "
      "Ping PingContext",
      "Tx: Query QueryContext QueryRow QueryRowContext Exec ExecContext Prepare PrepareContext Commit Rollback",
      "Conn: QueryContext QueryRowContext ExecContext PrepareContext BeginTx PingContext",
      "Stmt: Query QueryContext QueryRow QueryRowContext Exec ExecContext",
  });
  t["os"] = ioprimMembers({
      "ReadFile WriteFile Open OpenFile Create CreateTemp Stat Lstat ReadDir Remove RemoveAll Rename Mkdir "
      "MkdirAll MkdirTemp Readlink Symlink Link Chmod Chown Chtimes Truncate",
      "File: Sync Readdir ReadDir Stat",
  });
  t["io/ioutil"] = ioprimMembers({"ReadFile WriteFile ReadDir TempFile TempDir"});
  t["path/filepath"] = ioprimMembers({"Walk WalkDir Glob"});
  // Only running a command or waiting for it counts. The function that creates a Cmd is not
  // listed, so it is not taken for I/O.
  t["os/exec"] = ioprimMembers({"Cmd: Run Output CombinedOutput Start Wait"});
  for (std::string_view p : kIoprimXormPaths) t[std::string(p)] = ioprimXormMembers();
  for (std::string_view p : kIoprimGormPaths) t[std::string(p)] = ioprimGormMembers();
  t["github.com/jmoiron/sqlx"] = ioprimMembers({
      "DB: Get GetContext Select SelectContext Queryx QueryxContext QueryRowx QueryRowxContext NamedExec "
      "NamedExecContext NamedQuery MustExec Exec ExecContext Query QueryContext QueryRow QueryRowContext "
      "Beginx BeginTxx MustBegin",
      "Tx: Get GetContext Select SelectContext Queryx QueryxContext QueryRowx QueryRowxContext NamedExec "
      "NamedExecContext NamedQuery MustExec Exec ExecContext Query QueryContext QueryRow QueryRowContext "
      "Commit Rollback",
  });
  t["github.com/jackc/pgx"] = ioprimMembers({
      "Conn: Query QueryRow Exec Begin BeginTx SendBatch CopyFrom",
      "Tx: Query QueryRow Exec Begin SendBatch CopyFrom Commit Rollback",
  });
  t["github.com/jackc/pgx/pgxpool"] =
      ioprimMembers({"Pool: Query QueryRow Exec Begin BeginTx SendBatch CopyFrom Acquire"});
  t["github.com/go-redis/redis"] = ioprimRedisMembers();
  t["github.com/redis/go-redis"] = ioprimRedisMembers();
  t["github.com/bradfitz/gomemcache/memcache"] = ioprimMembers({"Client.*"});
  t["go.mongodb.org/mongo-driver/mongo"] = ioprimMembers({
      "Collection.*",
      "Cursor: All",
      "Database: RunCommand ListCollectionNames Drop",
      "Client: Connect Ping Disconnect",
  });
  t["google.golang.org/grpc"] = ioprimMembers({
      "ClientConnInterface: Invoke NewStream",
      "ClientConn: Invoke NewStream",
      "Dial DialContext",
  });
  t["github.com/go-resty/resty"] =
      ioprimMembers({"Request: Get Post Put Delete Patch Head Options Execute Send"});
  t["github.com/minio/minio-go"] = ioprimMembers({"Client.*"});
  t["github.com/segmentio/kafka-go"] = ioprimMembers({
      "Writer: WriteMessages",
      "Reader: ReadMessage FetchMessage CommitMessages",
  });
  t["github.com/Shopify/sarama"] = ioprimSaramaMembers();
  t["github.com/IBM/sarama"] = ioprimSaramaMembers();
  return t;
}

// The index is built on first use and then kept, since goIOPrimitive consults it for each target
// with a member. Calling buildGoIOIndex directly makes a new copy each time.
const std::map<std::string, goIOEntry, std::less<>>& ioprimIndex() {
  static const auto index = buildGoIOIndex();
  return index;
}

// The major-version element of an import path; its match gives way to the
// slash that follows it, or to nothing at the end.
const RE2& ioprimMajorVersionRe() {
  static const RE2 re("/v[0-9]+(/|$)");
  return re;
}

// "github.com/jackc/pgx/v5/pgxpool" becomes "github.com/jackc/pgx/pgxpool", and
// "github.com/redis/go-redis/v9" loses its last element. The pattern needs a slash before the v,
// so an element like "yaml.v3" stays whole.
std::string ioprimNormalisePath(std::string_view path) {
  std::string out(path);
  RE2::GlobalReplace(&out, ioprimMajorVersionRe(), "\\1");
  if (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// Owner and method of a target, cut at its last dot.
std::optional<std::pair<std::string_view, std::string_view>> ioprimCutLastDot(std::string_view target) {
  // "internal/store.Store.Query" gives "internal/store.Store" and "Query". This differs from
  // splitGoTarget, which cuts where the package path ends. Both returned views point into target
  // and are valid only as long as its text is.
  size_t dot = target.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::make_pair(target.substr(0, dot), target.substr(dot + 1));
}

// Each type recorded for the owner is tried with goIOPrimitive, not goIOCall. The search therefore
// goes one level deep and ends even when the index contains a cycle.
bool ioprimThroughTypes(const StringListMap& index, std::string_view owner, std::string_view method) {
  auto it = index.find(owner);
  if (it == index.end()) return false;
  for (const std::string& t : it->second) {
    // With "database/sql.DB" listed for the owner and the method Query, the candidate is
    // "database/sql.DB.Query".
    std::string candidate = t;
    candidate += '.';
    candidate += method;
    if (goIOPrimitive(candidate)) return true;
  }
  return false;
}

}  // namespace

const std::map<std::string, StringList, std::less<>>& goIOPrimitives() {
  static const auto table = ioprimBuildPrimitives();
  return table;
}

// These rows cover a family of packages by the start of their path, and goIOPrimitive reads them
// only when no exact path matches. The closing slash makes sure that a whole path element is
// matched.
const std::vector<std::pair<std::string, goIOEntry>>& goIOPrefixes() {
  static const std::vector<std::pair<std::string, goIOEntry>> table = {
      {"github.com/aws/aws-sdk-go-v2/service/", newGoIOEntry({"Client.*"})},
  };
  return table;
}

// These names are exceptions to ".*" entries only. A member that a row lists in full is accepted
// by has() before this set is consulted.
const StringSet& goIOIgnoredMethods() {
  static const StringSet names = {
      "Options", "String", "Context", "WithContext", "WithTimeout", "AddHook",  "PoolStats",   "Conn",
      "Pipeline", "TxPipeline", "Name", "Database", "Clone", "Indexes", "EndpointURL",
  };
  return names;
}

// Names are compared with the whole last element of a package path, so "catalog" does not match
// through its ending "log".
const StringSet& goObservabilityNames() {
  static const StringSet names = {
      "log",     "logs",    "logger",  "logging",   "slog",           "trace",
      "tracing", "tracer",  "metrics", "telemetry", "instrumentation",
  };
  return names;
}

// The key is the type a builder method is called on and the value is the type the chain continues
// with. An xorm Engine hands over to a Session, and a Session or a gorm DB continues as itself.
const StringMap& goFluentTypes() {
  static const StringMap table = [] {
    StringMap t;
    for (std::string_view p : kIoprimXormPaths) {
      std::string session = std::string(p) + ".Session";
      t[std::string(p) + ".Engine"] = session;
      t[session] = session;
    }
    for (std::string_view p : kIoprimGormPaths) t[std::string(p) + ".DB"] = std::string(p) + ".DB";
    return t;
  }();
  return table;
}

bool goIOEntry::has(std::string_view member) const {
  if (exact.find(member) != exact.end()) return true;
  size_t dot = member.find('.');
  // A wildcard type needs a dot and a method after it. With "Pool.*" in the entry, "Pool.Query" is
  // accepted, but plain "Pool" is not, as it names the type and not a call on it.
  if (dot != std::string_view::npos && types.find(member.substr(0, dot)) != types.end()) {
    return goIOIgnoredMethods().find(member.substr(dot + 1)) == goIOIgnoredMethods().end();
  }
  return false;
}

goIOEntry newGoIOEntry(const StringList& members) {
  goIOEntry e;
  for (const std::string& m : members) {
    // The length test comes first because size() is unsigned, and subtracting 2 from a shorter
    // name would wrap around. "Pool.*" is stored as the type "Pool", and other names are kept
    // whole.
    if (m.size() >= 2 && m.compare(m.size() - 2, 2, ".*") == 0) {
      e.types.insert(m.substr(0, m.size() - 2));
    } else {
      e.exact.insert(m);
    }
  }
  return e;
}

// The dot is searched only after the last slash, since host names contain dots too.
// "github.com/redis/go-redis/v9.Client.Get" splits into the path up to "v9" and the member
// "Client.Get". Without a dot the whole target is the package and the member is empty.
std::pair<std::string_view, std::string_view> splitGoTarget(std::string_view target) {
  size_t slash = target.rfind('/');
  size_t from = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = target.find('.', from);
  if (dot == std::string_view::npos) return {target, {}};
  return {target.substr(0, dot), target.substr(dot + 1)};
}

std::map<std::string, goIOEntry, std::less<>> buildGoIOIndex() {
  std::map<std::string, goIOEntry, std::less<>> index;
  for (const auto& [path, members] : goIOPrimitives()) index.emplace(path, newGoIOEntry(members));
  return index;
}

bool goIOPrimitive(std::string_view target) {
  auto [pkg, member] = splitGoTarget(target);
  if (member.empty()) return false;
  std::string path = ioprimNormalisePath(pkg);
  const auto& index = ioprimIndex();
  // A package with its own row is decided by that row alone. If the member is not in it, the
  // answer is false and the prefix table is not tried.
  if (auto it = index.find(path); it != index.end()) return it->second.has(member);
  for (const auto& [prefix, entry] : goIOPrefixes()) {
    // Comparing from position 0 is valid for paths shorter than the prefix too; they simply come
    // out unequal.
    if (path.compare(0, prefix.size(), prefix) == 0 && entry.has(member)) return true;
  }
  return false;
}

// The target is tried as written first, then on the types asserted for its owner, then on the
// types its owner embeds. This finds I/O behind an interface or a promoted method, where the name
// itself is not in the tables.
bool goIOCall(std::string_view target, const StringListMap& asserts, const StringListMap& embedded) {
  if (goIOPrimitive(target)) return true;
  auto cut = ioprimCutLastDot(target);
  if (!cut) return false;
  return ioprimThroughTypes(asserts, cut->first, cut->second) ||
         ioprimThroughTypes(embedded, cut->first, cut->second);
}

void markGoDirectIO(facts::Fact& symbol, const StringListMap& asserts, const StringListMap& embedded,
                    const std::vector<StringList>& targetLists) {
  StringSet found;
  for (const StringList& list : targetLists) {
    for (const std::string& t : list) {
      // The membership test comes first, so a target already accepted is not resolved again when
      // it appears in several lists.
      if (found.find(t) == found.end() && goIOCall(t, asserts, embedded)) found.insert(t);
    }
  }
  // Without a hit the symbol gets no property at all, so io_direct is either true or absent. When
  // it is set, io_calls is set with it and holds the targets as called, not the primitives they
  // led to.
  if (found.empty()) return;
  symbol.SetProp("io_direct", true);
  symbol.SetProp("io_calls", base::StringList(found.begin(), found.end()));
}

// For "internal/logging.Logger.Info" the member is cut off and "logging" is compared. Only the
// last element counts, so a package below a logging package does not qualify. A bare package path
// works as well, since its member is simply empty.
bool goObservability(std::string_view name) {
  std::string_view pkg = splitGoTarget(name).first;
  size_t slash = pkg.rfind('/');
  std::string_view last = slash == std::string_view::npos ? pkg : pkg.substr(slash + 1);
  return goObservabilityNames().find(last) != goObservabilityNames().end();
}

bool isOnceDo(TSNode call, std::string_view target, std::string_view src) {
  (void)src;
  // The leading dot matters: it requires a receiver or package before Do, and the exact ending
  // rejects names such as Done.
  if (target.size() < 3 || target.substr(target.size() - 3) != ".Do") return false;
  TSNode args = goField(call, "arguments");
  if (ts_node_is_null(args)) return false;
  TSNode only{};
  uint32_t count = 0;
  for (TSNode c : goNamedChildren(args)) {
    // Comments are named nodes in the syntax tree, so without this skip a remark beside the
    // function literal would count as a second argument.
    if (goKind(c) == "comment") continue;
    only = c;
    ++count;
  }
  if (count != 1 || goKind(only) != "func_literal") return false;
  if (target == "sync.Once.Do") return true;
  std::string lower(target);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes outside ASCII can have when char is signed.
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find("once") != std::string::npos;
}

std::string goFluentResult(std::string_view target) {
  auto cut = ioprimCutLastDot(target);
  if (!cut) return {};
  const StringMap& fluent = goFluentTypes();
  auto it = fluent.find(cut->first);
  // An I/O method ends the chain even on a fluent type. Where on a gorm DB yields the DB type
  // again, while Find is a primitive and yields the empty string, which also stands for an unknown
  // owner.
  if (it == fluent.end() || goIOPrimitive(target)) return {};
  return it->second;
}

}  // namespace tarvo::goextractor
