// The cross-file resolution of typed calls and the IO marks it gives.
//
// The walk records, per member, the calls whose receiver had a declared
// type (repo.SaveAsync with repo an IOrderRepository) and the base calls.
// Once every file is walked and the written type names can be resolved, each
// such call is followed into the repository's type hierarchy to the method
// symbol it reaches; a call on a type the repository does not declare is
// classified by the library tables below as IO, pure or unknown.
//
// Everything is a hash lookup and the fact list is passed over a fixed
// number of times; the hierarchy search keeps a seen set, so cyclic or
// repeated base lists end.
#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/value.h"
#include "internal/extractors/dotnetextractor/crossfile.h"
#include "internal/parallel/first_positions.h"
#include "internal/parallel/map_files.h"

namespace tarvo::dotnetextractor {

namespace {

using typedcallsNameSet = std::unordered_set<std::string_view>;

// Receiver type (simple name) -> the names of its methods that do IO.
const std::unordered_map<std::string_view, typedcallsNameSet>& csIOPrimitives() {
  static const auto* table = [] {
    const std::vector<std::string_view> queryable = {
        "ToList",       "ToListAsync",         "ToArray",         "ToArrayAsync",        "ToDictionary",
        "ToDictionaryAsync", "ToHashSet",      "ToHashSetAsync",  "First",               "FirstAsync",
        "FirstOrDefault", "FirstOrDefaultAsync", "Single",        "SingleAsync",         "SingleOrDefault",
        "SingleOrDefaultAsync", "Last",        "LastAsync",       "LastOrDefault",       "LastOrDefaultAsync",
        "Any",          "AnyAsync",            "All",             "AllAsync",            "Count",
        "CountAsync",   "LongCount",           "LongCountAsync",  "Min",                 "MinAsync",
        "Max",          "MaxAsync",            "Sum",             "SumAsync",            "Average",
        "AverageAsync", "Contains",            "ContainsAsync",   "Load",                "LoadAsync",
        "ForEachAsync", "ExecuteDelete",       "ExecuteDeleteAsync", "ExecuteUpdate",    "ExecuteUpdateAsync",
    };
    const std::vector<std::string_view> command = {
        "ExecuteReader", "ExecuteReaderAsync", "ExecuteNonQuery", "ExecuteNonQueryAsync",
        "ExecuteScalar", "ExecuteScalarAsync", "Prepare",         "PrepareAsync",
    };
    const std::vector<std::string_view> connection = {
        "Open",       "OpenAsync",       "BeginTransaction", "BeginTransactionAsync", "Execute",
        "ExecuteAsync", "Query",         "QueryAsync",       "QueryFirst",            "QueryFirstAsync",
        "QueryFirstOrDefault", "QueryFirstOrDefaultAsync", "QuerySingle", "QuerySingleAsync",
        "QuerySingleOrDefault", "QuerySingleOrDefaultAsync", "ExecuteScalar", "ExecuteScalarAsync",
    };
    auto* t = new std::unordered_map<std::string_view, typedcallsNameSet>();
    auto row = [&](std::initializer_list<std::string_view> types, std::initializer_list<std::string_view> names,
                   const std::vector<std::string_view>& shared = {}) {
      typedcallsNameSet methods(names.begin(), names.end());
      methods.insert(shared.begin(), shared.end());
      for (std::string_view type : types) (*t)[type] = methods;
    };
    row({"HttpClient"}, {"GetAsync", "PostAsync", "PutAsync", "DeleteAsync", "PatchAsync", "SendAsync", "Send",
                         "GetStringAsync", "GetStreamAsync", "GetByteArrayAsync", "GetFromJsonAsync",
                         "PostAsJsonAsync", "PutAsJsonAsync", "PatchAsJsonAsync", "DeleteFromJsonAsync"});
    row({"IQueryable", "IOrderedQueryable"}, {}, queryable);
    row({"DbSet"}, {"Find", "FindAsync"}, queryable);
    row({"DbContext"}, {"SaveChanges", "SaveChangesAsync", "Find", "FindAsync"});
    row({"DbCommand", "SqlCommand", "SqliteCommand", "NpgsqlCommand", "MySqlCommand", "IDbCommand"}, {}, command);
    row({"DbConnection", "SqlConnection", "SqliteConnection", "NpgsqlConnection", "MySqlConnection",
         "IDbConnection"},
        {}, connection);
    row({"DbTransaction", "IDbContextTransaction"}, {"Commit", "CommitAsync", "Rollback", "RollbackAsync"});
    row({"FileStream"}, {"Read", "ReadAsync", "ReadExactly", "ReadExactlyAsync", "ReadAtLeast", "ReadAtLeastAsync",
                         "Write", "WriteAsync", "Flush", "FlushAsync", "CopyTo", "CopyToAsync"});
    row({"NetworkStream"}, {"Read", "ReadAsync", "Write", "WriteAsync", "Flush", "FlushAsync", "CopyTo",
                            "CopyToAsync"});
    row({"Process"}, {"Start", "WaitForExit", "WaitForExitAsync", "Kill"});
    row({"TcpClient"}, {"Connect", "ConnectAsync"});
    row({"UdpClient"}, {"Send", "SendAsync", "Receive", "ReceiveAsync"});
    row({"Socket"}, {"Connect", "ConnectAsync", "Send", "SendAsync", "SendTo", "SendToAsync", "Receive",
                     "ReceiveAsync", "ReceiveFrom", "ReceiveFromAsync", "Accept", "AcceptAsync"});
    row({"WebSocket"}, {"SendAsync", "ReceiveAsync", "CloseAsync", "CloseOutputAsync"});
    row({"ClientWebSocket"}, {"ConnectAsync", "SendAsync", "ReceiveAsync", "CloseAsync", "CloseOutputAsync"});
    row({"DirectoryInfo"}, {"EnumerateFiles", "EnumerateDirectories", "EnumerateFileSystemInfos", "GetFiles",
                            "GetDirectories", "GetFileSystemInfos", "Create", "Delete", "MoveTo", "Refresh"});
    row({"FileInfo"}, {"Open", "OpenRead", "OpenWrite", "OpenText", "Create", "CreateText", "AppendText", "Delete",
                       "CopyTo", "MoveTo", "Replace", "Refresh"});
    row({"SmtpClient"}, {"Send", "SendAsync", "SendMailAsync", "Connect", "ConnectAsync"});
    return t;
  }();
  return *table;
}

// Library types whose calls do no IO.
const typedcallsNameSet& csLibraryTypes() {
  static const typedcallsNameSet set = {
      "List",          "IList",          "IReadOnlyList",    "ICollection",      "IReadOnlyCollection",
      "IEnumerable",   "IOrderedEnumerable", "Dictionary",   "IDictionary",      "IReadOnlyDictionary",
      "ConcurrentDictionary", "HashSet", "ISet",             "SortedSet",        "SortedDictionary",
      "Queue",         "Stack",          "LinkedList",       "ConcurrentBag",    "ConcurrentQueue",
      "ImmutableArray", "ImmutableList", "ImmutableDictionary", "ImmutableHashSet", "Array",
      "Span",          "ReadOnlySpan",   "Memory",           "ReadOnlyMemory",   "StringBuilder",
      "String",        "Guid",           "DateTime",         "DateTimeOffset",   "TimeSpan",
      "Version",       "Regex",          "Match",            "Type",             "Expression",
      "MemoryStream",  "ILogger",        "ILoggerFactory",   "CancellationToken", "CancellationTokenSource",
      "Utf8JsonWriter", "Utf8JsonReader", "JsonElement",     "JsonDocument",
  };
  return set;
}

bool typedcallsEndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The fewest typed facts worth a worker of their own.
constexpr size_t kMinEntriesPerWorker = 512;

// One fact's typed calls, with the type each non-base call resolved to.
struct typedcallsEntry {
  size_t index = 0;
  std::vector<typedCall> calls;
  std::vector<std::optional<std::string>> resolved;
};

}  // namespace

std::string csSimpleTypeName(std::string_view typeWritten) {
  std::string_view t = typeWritten;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
  if (size_t lt = t.find('<'); lt != std::string_view::npos) t = t.substr(0, lt);
  if (!t.empty() && t.back() == '?') t.remove_suffix(1);
  if (size_t dot = t.rfind('.'); dot != std::string_view::npos) t = t.substr(dot + 1);
  return std::string(t);
}

csLibraryCallClass csLibraryCall(std::string_view typeWritten, std::string_view method) {
  const std::string t = csSimpleTypeName(typeWritten);
  const auto& primitives = csIOPrimitives();
  // A type with a row is decided by its row alone.
  if (auto row = primitives.find(t); row != primitives.end()) {
    return row->second.count(method) ? csLibraryCallClass::io : csLibraryCallClass::none;
  }
  if (csLibraryTypes().count(t)) return csLibraryCallClass::pure;
  if (typedcallsEndsWith(t, "Client") && typedcallsEndsWith(method, "Async")) return csLibraryCallClass::io;
  return csLibraryCallClass::none;
}

StringSet overloadedWithoutIO(const FactVec& facts, const std::set<size_t>& markedIndexes) {
  struct counts {
    int total = 0;
    int io = 0;
  };
  // The names are numbered on the workers; the props and relations are
  // read only for names that have overloads, on the workers too.
  const std::vector<size_t> symbols =
      parallel::PositionsWhere(facts.size(), kMinEntriesPerWorker, [&](size_t i) { return facts[i].kind == "symbol"; });
  const parallel::FirstPositions names(symbols.size(), [&](size_t k) { return facts[symbols[k]].name.view(); });
  std::vector<counts> byName(symbols.size());
  for (size_t k = 0; k < symbols.size(); ++k) ++byName[names.FirstOf(k)].total;
  std::vector<char> io(symbols.size(), 0);
  parallel::ForEachRange(symbols.size(), kMinEntriesPerWorker, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      if (byName[names.FirstOf(k)].total < 2) continue;
      const size_t i = symbols[k];
      const facts::Fact& f = facts[i];
      // An overload that delegates to a same-named one counts as doing IO.
      io[k] = f.PropBool("io_direct") || markedIndexes.count(i) > 0 || f.HasRelation("calls", f.name.view());
    }
  });
  for (size_t k = 0; k < symbols.size(); ++k) byName[names.FirstOf(k)].io += io[k];
  StringSet out;
  for (size_t k = 0; k < symbols.size(); ++k) {
    const counts& c = byName[k];
    if (c.total >= 2 && c.io < c.total) out.emplace(facts[symbols[k]].name.view());
  }
  return out;
}

namespace {

// Breadth first over the implements lists from a type to the first type
// that declares the method. One per thread: it keeps its buffers.
struct typedcallsSearch {
  const parallel::FirstPositions& symbols;
  const std::unordered_map<std::string, std::vector<std::string>, base::StrHash, base::StrEq>& bases;
  std::vector<std::string_view> queue = {};
  std::unordered_set<std::string_view> seen = {};
  std::string candidate = {};

  std::optional<std::string> operator()(std::string_view from, std::string_view method) {
    queue.clear();
    seen.clear();
    queue.push_back(from);
    for (size_t head = 0; head < queue.size(); ++head) {
      std::string_view name = queue[head];
      if (!seen.insert(name).second) continue;
      candidate.assign(name);
      candidate += '.';
      candidate += method;
      if (symbols.Find(candidate) != parallel::FirstPositions::npos) return candidate;
      if (auto it = bases.find(name); it != bases.end()) {
        for (const std::string& b : it->second) queue.push_back(b);
      }
    }
    return std::nullopt;
  }
};

// 5. to 8. for one fact: relations, the loop lists, pure and IO calls.
void typedcallsRewrite(facts::Fact& fact, const typedcallsEntry& entry, typedcallsSearch& search,
                       const StringSet& overloaded) {
  const auto& bases = search.bases;
  fact.DelProp(kTypedCallsProp);
  const std::string self(fact.name.view());
  // The calls targets, gathered at the first added call: most facts add none.
  std::unordered_set<std::string> callTargets;
  bool gathered = false;
  auto addCall = [&](const std::string& target) {
    if (!gathered) {
      gathered = true;
      for (const facts::Relation& r : fact.Rels()) {
        if (r.kind == "calls") callTargets.emplace(r.target.view());
      }
    }
    if (callTargets.insert(target).second) fact.AddRelation(base::Str("calls"), base::Str(target));
  };

  std::unordered_map<std::string, std::string> writtenTo;
  std::set<std::string> io;
  std::unordered_set<std::string> pure;
  for (size_t c = 0; c < entry.calls.size(); ++c) {
    const typedCall& call = entry.calls[c];
    if (call.base) {
      // base.M() in Derived.M: the first base whose hierarchy has an M
      // other than this very member.
      size_t dot = self.rfind('.');
      if (dot == std::string::npos || dot == 0) continue;
      auto it = bases.find(std::string_view(self).substr(0, dot));
      if (it == bases.end()) continue;
      for (const std::string& b : it->second) {
        std::optional<std::string> target = search(b, call.method);
        if (target && *target != self) {
          addCall(*target);
          break;
        }
      }
      continue;
    }
    if (const std::optional<std::string>& type = entry.resolved[c]) {
      // A repository type: only its hierarchy counts, never the tables.
      std::optional<std::string> target = search(*type, call.method);
      if (target && *target != self) {
        addCall(*target);
        writtenTo[call.written] = *target;
      }
      continue;
    }
    switch (csLibraryCall(call.typ, call.method)) {
      case csLibraryCallClass::io:
        io.insert(call.written);
        break;
      case csLibraryCallClass::pure:
        pure.insert(call.written);
        break;
      case csLibraryCallClass::none:
        break;
    }
  }

  std::set<std::string> pureInLoops;
  for (std::string_view key : {std::string_view("calls_in_loop"), std::string_view("calls_in_scaling_loop")}) {
    const base::Value* prop = fact.Prop(key);
    if (prop == nullptr) continue;
    const base::StringList* list = prop->as_string_list();
    if (list == nullptr) continue;
    base::StringList rewritten = *list;
    bool changed = false;
    for (base::Str& item : rewritten) {
      std::string written(item.view());
      if (auto it = writtenTo.find(written); it != writtenTo.end()) {
        // In place, so a parallel list of depths stays aligned.
        item = base::Str(it->second);
        changed = true;
      } else if (pure.count(written) && !io.count(written)) {
        pureInLoops.insert(std::move(written));
      }
    }
    if (changed) fact.SetProp(key, base::Value(std::move(rewritten)));
  }
  if (!pureInLoops.empty()) {
    base::StringList out;
    for (const std::string& s : pureInLoops) out.emplace_back(s);
    fact.SetProp("pure_calls", base::Value(std::move(out)));
  }
  if (!io.empty()) {
    base::StringList out;
    for (const std::string& s : io) out.emplace_back(s);
    fact.SetProp("io_calls", base::Value(std::move(out)));
    if (!overloaded.count(self)) fact.SetProp("io_direct", base::Value(true));
  }
}

}  // namespace

void resolveTypedCalls(FactVec& facts, const typeResolver& resolve) {
  // 1. Symbol names, numbered on the workers (the facts' names stay put:
  // facts only gain relations and props below), and the implements lists,
  // merged over facts of one name in fact order.
  const std::vector<size_t> symbolFacts =
      parallel::PositionsWhere(facts.size(), kMinEntriesPerWorker, [&](size_t i) { return facts[i].kind == "symbol"; });
  const parallel::FirstPositions symbols(symbolFacts.size(),
                                         [&](size_t k) { return facts[symbolFacts[k]].name.view(); });
  std::unordered_map<std::string, std::vector<std::string>, base::StrHash, base::StrEq> bases;
  for (const size_t k : parallel::PositionsWhere(symbolFacts.size(), kMinEntriesPerWorker, [&](size_t k) {
         for (const facts::Relation& r : facts[symbolFacts[k]].Rels()) {
           if (r.kind == "implements") return true;
         }
         return false;
       })) {
    const facts::Fact& f = facts[symbolFacts[k]];
    for (const facts::Relation& r : f.Rels()) {
      if (r.kind == "implements") bases[std::string(f.name.view())].emplace_back(r.target.view());
    }
  }

  // 2. The typed calls of every fact, each type resolved once; a fact that
  // calls an unresolved library type's IO method is marked. The facts are
  // read on several threads, each entry in its own slot.
  const std::vector<size_t> typed = parallel::PositionsWhere(
      facts.size(), kMinEntriesPerWorker, [&](size_t i) { return facts[i].Prop(kTypedCallsProp) != nullptr; });
  std::vector<typedcallsEntry> entries(typed.size());
  std::vector<char> calledIO(typed.size(), 0);
  parallel::ForEachRange(typed.size(), kMinEntriesPerWorker, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const size_t i = typed[k];
      typedcallsEntry& entry = entries[k];
      entry.index = i;
      entry.calls = typedCallsOf(*facts[i].Prop(kTypedCallsProp));
      entry.resolved.resize(entry.calls.size());
      for (size_t c = 0; c < entry.calls.size(); ++c) {
        const typedCall& call = entry.calls[c];
        if (call.base) continue;
        entry.resolved[c] = resolve(call.typ, facts[i]);
        if (!entry.resolved[c] && csLibraryCall(call.typ, call.method) == csLibraryCallClass::io) calledIO[k] = 1;
      }
    }
  });
  std::set<size_t> marked;
  for (size_t k = 0; k < typed.size(); ++k) {
    if (calledIO[k]) marked.insert(typed[k]);
  }

  // 3. Names of overload groups where not every overload does IO.
  const StringSet overloaded = overloadedWithoutIO(facts, marked);

  // 4. to 8. Each fact changes only itself and reads the tables above, so
  // facts are rewritten on several threads, each with its own search.
  parallel::ForEachRange(entries.size(), kMinEntriesPerWorker, [&](size_t first, size_t last) {
    typedcallsSearch search{symbols, bases};
    for (size_t e = first; e < last; ++e) typedcallsRewrite(facts[entries[e].index], entries[e], search, overloaded);
  });
}

}  // namespace tarvo::dotnetextractor
