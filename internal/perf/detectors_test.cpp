#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/scoped_env.h"
#include "internal/facts/store.h"
#include "internal/linkers/linktest/linktest.h"
#include "internal/perf/analysis.h"

namespace tarvo::perf {
namespace {

TEST(PerfKeywords, MatchOnlyAtWordBoundaries) {
  struct Case {
    const char* name;
    const char* keyword;
    bool match;
  };
  const Case cases[] = {
      {"FindAll", "Find", true},     {"bulkFind", "Find", true},   {"autoSave", "Save", true},
      {"save_all", "save", true},    {"update!", "update", true},  {"updateUser", "update", true},
      {"reload", "load", false},     {"loader", "load", false},    {"reloadConfig", "reload", true},
      {"preloadAll", "load", false}, {"v2Query", "Query", true},   {"find", "Find", false},
      {"loader_load", "load", true},  // the second occurrence is bounded
      {"", "load", false},           {"load", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(containsKeyword(c.name, c.keyword), c.match) << c.name << " / " << c.keyword;
  }
}

TEST(PerfKeywords, ReceiversAndGoPrefixes) {
  EXPECT_TRUE(constantReceiver("User.posts"));
  EXPECT_TRUE(constantReceiver("Billing::Plan.all"));
  EXPECT_FALSE(constantReceiver("user.posts"));
  EXPECT_FALSE(constantReceiver("billing::plan.all"));
  EXPECT_FALSE(constantReceiver(".posts"));
  EXPECT_FALSE(constantReceiver("posts"));
  EXPECT_TRUE(goStatesOrBuilds("IsValid"));
  EXPECT_TRUE(goStatesOrBuilds("NewClient"));
  EXPECT_TRUE(goStatesOrBuilds("toMap"));
  EXPECT_TRUE(goStatesOrBuilds("Err_x"));
  EXPECT_FALSE(goStatesOrBuilds("Is"));
  EXPECT_FALSE(goStatesOrBuilds("Save"));
  EXPECT_FALSE(goStatesOrBuilds("Newsletter"));
  EXPECT_EQ(goPackageName("github.com/x/http.Get"), "http");
  EXPECT_TRUE(cacheReceiver("Rails.cache.fetch"));
  EXPECT_TRUE(cacheReceiver("redis_client.fetch"));
  EXPECT_FALSE(cacheReceiver("params.fetch"));
}

// What the analysis reports for the loop calls of one function of a
// fixture: "callee=basis" in call order.
std::vector<std::string> Reported(const std::string& fixture, const std::string& repo,
                                  const std::string& symbol) {
  base::ScopedEnv env("TARVO_PERF_EXCLUDE", nullptr);
  auto store = linktest::LoadFixture(std::string(TARVO_TESTDATA) + "/" + fixture);
  EXPECT_TRUE(store.ok()) << store.error().message();
  Collected c = collect(**store);
  Analysis a(c);
  const funcInfo* rec = a.Function(repo, symbol);
  EXPECT_NE(rec, nullptr) << symbol;
  std::vector<std::string> out;
  if (!rec) return out;
  for (const ReportedCall& call : a.ReportedCalls(*rec)) out.push_back(call.Callee + "=" + call.Basis);
  return out;
}

TEST(PerfDetectors, LoopCallVerdictsByLanguage) {
  using V = std::vector<std::string>;
  struct Case {
    const char* fixture;
    const char* repo;
    const char* symbol;
    V want;
  };
  const Case cases[] = {
      // Go: predicate prefixes and Go-excluded keywords; a repository's own
      // http package is not net/http, and only in the repository that has it.
      {"detectors_go.jsonl", "", "svc.run",
       V{"repo.findAll=name", "Newsletter.Save=name", "http.Get=io-receiver", "db.Exec=io-receiver"}},
      {"detectors_go.jsonl", "own", "svc.run", V{}},
      // Ruby: in-memory hash and dirty-tracking calls, a cache fetch, the
      // keyword boundaries, storage, pure and I/O primitive lists, and a
      // resolved callee; associations count only for bounded fan-out.
      {"detectors_rb.jsonl", "", "app/jobs.run",
       V{"items.where=name", "Rails.cache.fetch=io-method", "loader.reload=name",
         "loader.reloadConfig=name", "User.find_by=name", "orders=storage", "File.read=io-primitive",
         "app/jobs.pull_rows=resolved-io"}},
      // A function's call of itself counts only through the detectors.
      {"detectors_rb.jsonl", "", "app/jobs.again", V{}},
      // Python: the dotted index resolves "app.models.fetch_user"; a known
      // callee without I/O turns the generic detector off.
      {"detectors_py.jsonl", "", "app/views.index",
       V{"app.models.fetch_user=resolved-io", "other.execute_job=name", "session.scalars=io-method",
         "requests.get=io-receiver"}},
      // PHP: global array functions and where-builders are in memory.
      {"detectors_php.jsonl", "", "app.ctl", V{"Utils.array_merge=name", "$db->execute=name"}},
      // C#: in-memory collection names; the repository's own api.http.Send
      // is dropped by the own-path filter, an unknown one is kept.
      {"detectors_cs.jsonl", "", "App.Svc.Run", V{"repo.Update=name", "other.http.Send=io-receiver"}},
      // C++: only confirmed I/O counts.
      {"detectors_c.jsonl", "", "src/main.run",
       V{"conn.execute=io-method", "db.read=io-receiver", "q.findFirst=io-method"}},
      // TypeScript does not use the I/O keywords; the family's method names
      // do; the own-path filter drops src/api.http.get.
      {"detectors_ts.jsonl", "", "src/report.build",
       V{"api.findMany=io-method", "fetch=io-method", "x.saveUser=io-index", "axios.get=io-receiver"}},
      // .mjs takes the generic detector by suffix but the "js" method names.
      {"detectors_ts.jsonl", "", "src/tool.run",
       V{"loader.reload=name", "x.saveUser=io-index", "x.saveOrder=name"}},
      // Java: accessors and find/matches do not consult the method names;
      // Kotlin does.
      {"detectors_jvm.jsonl", "", "app.Main.run",
       V{"repo.findAll=name", "dao.fetchName=io-index", "db.read=io-receiver"}},
      {"detectors_jvm.jsonl", "", "app.Main.kt", V{"dao.getName=io-index"}},
      // Rust: neutral names, markers on the lower-cased callee.
      {"detectors_rs.jsonl", "", "src/lib.run",
       V{"client.send=name", "sqlx::query_as=name", "Pool.get=name"}},
      // Swift: a known callee counts exactly when it performs I/O.
      {"detectors_swift.jsonl", "", "App.load",
       V{"session.dataTask=name", "URLSession.shared.data=io-receiver"}},
      {"detectors_dart.jsonl", "", "lib/main.load",
       V{"db.rawQuery=io-receiver", "prefs.getString=name", "box.putAll=name"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reported(c.fixture, c.repo, c.symbol), c.want) << c.fixture << " " << c.symbol;
  }
}

}  // namespace
}  // namespace tarvo::perf
