/*
 * Feeds hand-built fact lists to resolveTypedCalls and reads back the relations and props it
 * leaves on them. Each list mixes plain symbols, which give the search its names and base lists,
 * with members that carry typed calls, and a small resolver stands in for the cross-file name
 * lookup. The pass rewrites the list in place, so loop lists and relations are set before it and
 * checks on the same facts come after. The library tables, the type name cutter and the overload
 * count are also tested by direct calls.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/extractors/dotnetextractor/crossfile.h"
#include "internal/facts/testing.h"

namespace tarvo::dotnetextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The implements relations keep the order of the argument, and that order decides which base the
// hierarchy search tries first.
facts::Fact tcSymbol(std::string name, std::vector<std::string> implements = {}) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  f.file = "src/a.cs";
  for (const std::string& b : implements) f.AddRelation("implements", b);
  return f;
}

// A member is a symbol fact too, so its own name can be found by the search and counts towards its
// overload group.
facts::Fact tcMember(std::string name, std::vector<typedCall> calls, std::string ns = "Shop") {
  facts::Fact f = tcSymbol(std::move(name));
  f.SetProp("namespace", ns);
  f.SetProp(kTypedCallsProp, typedCallsValue(calls));
  return f;
}

// The written form is put together first, while method still holds its text: braced initializers
// run left to right, so the move comes later. With repo and SaveAsync it is "repo.SaveAsync", the
// key matched against the loop lists.
typedCall tcCall(std::string receiver, std::string typ, std::string method) {
  return typedCall{receiver + "." + method, std::move(typ), std::move(method), false};
}

// The type stays empty because base calls skip the resolver and start from the bases of the
// caller's owner instead.
typedCall tcBaseCall(std::string method) { return typedCall{"base." + method, "", std::move(method), true}; }

// Resolves the written names of the table, whatever the namespace.
typeResolver tcResolver(std::map<std::string, std::string> types) {
  // The closure owns the table, so the resolver outlives this function's argument. It only reads
  // the map, which matters because the pass may call it from several threads.
  return [types = std::move(types)](std::string_view written, const facts::Fact&) -> std::optional<std::string> {
    auto it = types.find(std::string(written));
    if (it == types.end()) return std::nullopt;
    return it->second;
  };
}

// Targets come in relation order with repeats kept, so a relation added twice would show up in the
// checks.
std::vector<std::string> tcCallTargets(const facts::Fact& f) {
  std::vector<std::string> out;
  for (const auto& r : f.Rels()) {
    if (r.kind == "calls") out.emplace_back(r.target.view());
  }
  return out;
}

// A missing prop and one that is not a string list both come back empty; tests that need the prop
// to be absent compare Prop with nullptr.
std::vector<std::string> tcStrings(const facts::Fact& f, std::string_view key) {
  std::vector<std::string> out;
  if (const base::Value* v = f.Prop(key)) {
    if (const auto* list = v->as_string_list()) {
      for (const auto& s : *list) out.emplace_back(s.view());
    }
  }
  return out;
}

TEST(TypedCallsTest, SimpleTypeNameAndLibraryClass) {
  struct {
    std::string_view written;
    std::string_view simple;
  } names[] = {
      {"System.Net.Http.HttpClient?", "HttpClient"},
      {"DbSet<Order>", "DbSet"},
      {"  Data.Repo  ", "Repo"},
      {"List<Dictionary<string, int>>", "List"},
      {"Order", "Order"},
      {"", ""},
  };
  // The generic part is cut at the first '<', then a trailing '?' goes, then all up to the last
  // dot: "System.Net.Http.HttpClient?" loses its '?' and then its namespace.
  for (const auto& c : names) EXPECT_EQ(csSimpleTypeName(c.written), c.simple) << c.written;

  using K = csLibraryCallClass;
  struct {
    std::string_view type, method;
    K want;
  } calls[] = {
      {"HttpClient", "GetAsync", K::io},
      {"System.Net.Http.HttpClient?", "Send", K::io},
      {"HttpClient", "Dispose", K::none},
      // A type with a row is decided by the row, not the Client/Async rule.
      {"SmtpClient", "DisposeAsync", K::none},
      {"BlobClient", "UploadAsync", K::io},
      {"BlobClient", "Upload", K::none},
      {"blobclient", "UploadAsync", K::none},
      {"ILogger", "LogInformation", K::pure},
      {"List<Order>", "Add", K::pure},
      {"Order", "Ship", K::none},
      {"DbSet<Order>", "FindAsync", K::io},
      {"DbSet<Order>", "ToListAsync", K::io},
      {"IQueryable<Order>", "Where", K::none},
      {"IOrderedQueryable", "ExecuteUpdateAsync", K::io},
      {"Microsoft.Data.SqlClient.SqlConnection", "QueryAsync", K::io},
      {"SqlCommand", "ExecuteScalar", K::io},
      {"DbContext", "SaveChangesAsync", K::io},
      {"DbContext", "ToListAsync", K::none},
      {"IDbContextTransaction", "CommitAsync", K::io},
      {"FileInfo", "OpenRead", K::io},
      {"httpclient", "GetAsync", K::none},
  };
  for (const auto& c : calls) {
    // Matching is case-sensitive: "blobclient" has no row and does not end in "Client", so even
    // UploadAsync gives none.
    EXPECT_EQ(csLibraryCall(c.type, c.method), c.want) << c.type << "." << c.method;
  }
}

TEST(TypedCallsTest, ResolvesThroughTheHierarchyAndRewritesLoopLists) {
  FactVec facts = {
      tcSymbol("src/Core.IOrderRepository"),
      tcSymbol("src/Core.IOrderRepository.SaveAsync"),
      tcSymbol("src/Core.BaseRepo"),
      tcSymbol("src/Core.BaseRepo.Load"),
      tcSymbol("src/Core.BaseRepo.Save"),
      tcSymbol("src/Core.SqlRepo", {"src/Core.BaseRepo", "System.IDisposable"}),
      tcSymbol("src/Core.SqlRepo.Save"),
      tcMember("src/Api.Orders.Place",
                  {tcCall("repo", "IOrderRepository", "SaveAsync"), tcCall("_repo", "IOrderRepository", "SaveAsync"),
                   tcCall("sql", "SqlRepo", "Load"), tcCall("sql", "SqlRepo", "Save"),
                   // Inherited from a library base: nothing at all.
                   tcCall("sql", "SqlRepo", "Dispose")}),
  };
  // The pass must gather existing targets before adding its own, or the call to sql.Save would
  // repeat this one.
  facts.back().AddRelation("calls", "src/Core.SqlRepo.Save");  // already there: not added again
  // log.Info is no typed call of this member, so it has to keep its text and its position between
  // the two rewritten entries.
  facts.back().SetProp("calls_in_loop", base::StringList{"repo.SaveAsync", "log.Info", "_repo.SaveAsync"});
  facts.back().SetProp("calls_in_scaling_loop", base::StringList{"_repo.SaveAsync", "sql.Dispose"});

  resolveTypedCalls(facts, tcResolver({{"IOrderRepository", "src/Core.IOrderRepository"},
                                       {"SqlRepo", "src/Core.SqlRepo"}}));
  const facts::Fact& place = facts.back();
  EXPECT_EQ(place.Prop(kTypedCallsProp), nullptr);
  // The old relation stays first and new ones follow in call order. Load is not on SqlRepo, so the
  // search goes on to BaseRepo; Save stops at SqlRepo, before BaseRepo.Save is reached.
  EXPECT_THAT(tcCallTargets(place), ElementsAre("src/Core.SqlRepo.Save", "src/Core.IOrderRepository.SaveAsync",
                                              "src/Core.BaseRepo.Load"));
  // Two written forms of one method leave two equal entries in place.
  EXPECT_THAT(tcStrings(place, "calls_in_loop"), ElementsAre("src/Core.IOrderRepository.SaveAsync", "log.Info",
                                                           "src/Core.IOrderRepository.SaveAsync"));
  EXPECT_THAT(tcStrings(place, "calls_in_scaling_loop"),
              ElementsAre("src/Core.IOrderRepository.SaveAsync", "sql.Dispose"));
  EXPECT_EQ(place.Prop("io_calls"), nullptr);
  EXPECT_EQ(place.Prop("pure_calls"), nullptr);
  EXPECT_EQ(place.Prop("io_direct"), nullptr);
}

TEST(TypedCallsTest, BaseCallsSkipTheCallerAndEndOnCycles) {
  // The caller's bases are tried in order: d.Derived gives the caller itself, d.A leads to d.C and
  // back until the seen set stops it, and d.B has the method.
  FactVec facts = {
      // A's hierarchy loops back on itself and lacks Save.
      tcSymbol("d.A", {"d.C"}),
      tcSymbol("d.C", {"d.A", "d.C"}),
      tcSymbol("d.B"),
      tcSymbol("d.B.Save"),
      tcSymbol("d.Derived", {"d.Derived", "d.A", "d.B"}),
      tcSymbol("d.Derived.Save"),
      tcMember("d.Derived.Save", {tcBaseCall("Save")}),
      // No owner to search from.
      tcMember("Save", {tcBaseCall("Save")}),
      tcMember(".Save", {tcBaseCall("Save")}),
  };
  resolveTypedCalls(facts, tcResolver({}));
  // d.Derived's own Save is found first and passed over.
  EXPECT_THAT(tcCallTargets(facts[6]), ElementsAre("d.B.Save"));
  EXPECT_THAT(tcCallTargets(facts[7]), IsEmpty());
  EXPECT_THAT(tcCallTargets(facts[8]), IsEmpty());
  for (const auto& f : facts) EXPECT_EQ(f.Prop(kTypedCallsProp), nullptr) << f.name.view();
}

TEST(TypedCallsTest, LibraryCallsGiveIOAndPureLists) {
  FactVec facts = {
      tcSymbol("d.Order"),
      tcMember("d.Svc.Run",
                  {tcCall("http", "HttpClient", "GetAsync"), tcCall("http", "HttpClient", "PostAsync"),
                   tcCall("log", "ILogger", "LogInformation"), tcCall("list", "List", "Add"),
                   tcCall("sb", "StringBuilder", "Append"), tcCall("order", "Order", "Ship"),
                   tcCall("blob", "BlobClient", "UploadAsync")}),
  };
  facts[1].SetProp("calls_in_loop", base::StringList{"log.LogInformation", "list.Add", "http.GetAsync"});
  facts[1].SetProp("calls_in_scaling_loop", base::StringList{"log.LogInformation"});

  resolveTypedCalls(facts, tcResolver({{"Order", "d.Order"}}));
  const facts::Fact& run = facts[1];
  // Every IO call is listed, in a loop or not, and sorted by written form. order.Ship is missing
  // because its type resolves to d.Order, which has no Ship, and the tables are then not asked.
  EXPECT_THAT(tcStrings(run, "io_calls"), ElementsAre("blob.UploadAsync", "http.GetAsync", "http.PostAsync"));
  EXPECT_TRUE(run.PropBool("io_direct"));
  // Only pure calls inside loops are listed, each once; sb.Append is outside.
  EXPECT_THAT(tcStrings(run, "pure_calls"), ElementsAre("list.Add", "log.LogInformation"));
  EXPECT_THAT(tcCallTargets(run), IsEmpty());
}

TEST(TypedCallsTest, ResolverSeesTheCallersNamespace) {
  FactVec facts = {
      tcSymbol("d.HttpClient"),
      tcMember("d.Svc.Local", {tcCall("http", "HttpClient", "GetAsync")}, "Local"),
      tcMember("d.Svc.Remote", {tcCall("http", "HttpClient", "GetAsync")}, "Remote"),
  };
  // Both members hold the same written call, so only the namespace of the fact passed in can tell
  // them apart.
  resolveTypedCalls(facts, [](std::string_view written, const facts::Fact& holder) -> std::optional<std::string> {
    if (written == "HttpClient" && holder.PropString("namespace") == "Local") return std::string("d.HttpClient");
    return std::nullopt;
  });
  // Resolved, but the type lacks the method: neither a relation nor IO.
  EXPECT_EQ(facts[1].Prop("io_calls"), nullptr);
  EXPECT_FALSE(facts[1].PropBool("io_direct"));
  EXPECT_THAT(tcCallTargets(facts[1]), IsEmpty());
  EXPECT_THAT(tcStrings(facts[2], "io_calls"), ElementsAre("http.GetAsync"));
  EXPECT_TRUE(facts[2].PropBool("io_direct"));
}

TEST(TypedCallsTest, OverloadsWithoutIOHoldBackIODirect) {
  struct {
    const char* name;
    bool siblingIODirect;
    bool siblingCallsItself;
    bool wantIODirect;
  } cases[] = {
      {"sibling without IO", false, false, false},
      {"sibling marked io_direct", true, false, true},
      {"sibling delegating to its own name", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both facts share one name and form a group of two. The first counts as IO through its
    // HttpClient call, so the sibling alone decides: one of two holds io_direct back, two of two
    // lets it through.
    FactVec facts = {
        tcMember("d.S.Save", {tcCall("http", "HttpClient", "PostAsync")}),
        tcSymbol("d.S.Save"),
    };
    if (c.siblingIODirect) facts[1].SetProp("io_direct", true);
    if (c.siblingCallsItself) facts[1].AddRelation("calls", "d.S.Save");
    resolveTypedCalls(facts, tcResolver({}));
    // io_calls is written in all three cases; the overload group affects io_direct alone.
    EXPECT_THAT(tcStrings(facts[0], "io_calls"), ElementsAre("http.PostAsync"));
    EXPECT_EQ(facts[0].PropBool("io_direct"), c.wantIODirect);
  }

  // Counted directly: a marked index counts as IO.
  FactVec pair = {tcSymbol("d.S.Save"), tcSymbol("d.S.Save"), tcSymbol("d.S.Only")};
  // d.S.Only has a single symbol, so it is left out although it does no IO.
  EXPECT_THAT(overloadedWithoutIO(pair, {}), ElementsAre("d.S.Save"));
  EXPECT_THAT(overloadedWithoutIO(pair, {0, 1}), IsEmpty());
}

}  // namespace
}  // namespace tarvo::dotnetextractor
