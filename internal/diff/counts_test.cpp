/*
 * Checks that counting a delta straight from a stream of previous facts gives the numbers the full
 * snapshot diff gives. Hand-made cases state the expected counts outright, while generated pairs
 * are checked against Compute. The same facts are also fed in as a slice, through a wrapper that
 * only offers Run, as a file path and as an opened byte stream, and the results must agree field
 * by field. Malformed lines, unopenable paths and callback errors are followed to the message they
 * end in. A last table checks how findings are counted as new, resolved or altered against a set
 * of touched names.
 */
#include "internal/diff/counts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "internal/base/io.h"
#include "internal/base/temp_tree_test.h"
#include "internal/diff/deltatest.h"
#include "internal/facts/store.h"

namespace tarvo::diff {
namespace {

using deltatest::MakeEvidence;
using deltatest::MakeFact;
using deltatest::MakeFinding;
using deltatest::WithProps;
using deltatest::WithRelation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// A source that counts how often it is run.
class CntRunCounter final : public FactSource {
 public:
  // Explicit, so a plain vector of facts never turns into a counting source unnoticed.
  explicit CntRunCounter(const std::vector<Fact>& facts) : inner_(facts) {}
  base::Status Run(const Callback& fn) const override {
    // Counted before the inner source starts, so a run that ends in an error counts too.
    ++runs;
    return inner_.Run(fn);
  }
  // Mutable because Run is const and CountFacts takes its source by const reference. The tests
  // read it after the count to see how many passes were made.
  mutable int runs = 0;

 private:
  SliceSource inner_;
};

// Uses EXPECT rather than ASSERT because ASSERT needs a function returning void. A failed count
// marks the test as failed and yields empty Counts, so the caller's comparisons still run without
// reading a missing value.
Counts CntMust(const FactSource& prev, const std::vector<Fact>& cur) {
  auto r = CountFacts(prev, cur);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? *r : Counts{};
}

std::string CntDir(const base::TempTree& tmp, const std::string& name) { return tmp.Mkdir(name); }

std::string CntWrite(const base::TempTree& tmp, const std::string& name, std::string_view text) {
  return tmp.Write(name + "/facts.jsonl", std::string(text));
}

// Decodes the text through the ordinary scanner, giving the reference facts that the file reader
// is measured against. A scan error fails the test but still returns the facts decoded before it.
std::vector<Fact> CntDecode(const std::string& text) {
  base::StringSource source(text);
  std::vector<Fact> out;
  EXPECT_TRUE(facts::ScanJSONL(source, [&](Fact f) -> base::Status {
                // The callback owns its fact, so it is moved into the list; the empty status lets
                // the scan go on.
                out.push_back(std::move(f));
                return {};
              }).ok());
  return out;
}

JSONLSource CntOpener(const std::string& path) {
  // The path is captured by copy because the returned source keeps this opener after the caller's
  // string may be gone. The result type is spelled out since the two returns, an error and a
  // pointer, have different types.
  return JSONLSource([path]() -> base::Result<std::unique_ptr<base::ByteSource>> {
    auto file = base::FileSource::Open(path);
    if (!file.ok()) return file.error();
    return std::unique_ptr<base::ByteSource>(std::make_unique<base::FileSource>(std::move(*file)));
  });
}

// Compares field by field, so a failure shows which count is off. All eight are checked, which
// lets a test state one expected change and have every other movement rejected.
void CntExpectSame(const Counts& a, const Counts& b) {
  EXPECT_EQ(a.FactsAdded, b.FactsAdded);
  EXPECT_EQ(a.FactsRemoved, b.FactsRemoved);
  EXPECT_EQ(a.FactsChanged, b.FactsChanged);
  EXPECT_EQ(a.EdgesAdded, b.EdgesAdded);
  EXPECT_EQ(a.EdgesRemoved, b.EdgesRemoved);
  EXPECT_EQ(a.AddedByKind, b.AddedByKind);
  EXPECT_EQ(a.RemovedByKind, b.RemovedByKind);
  EXPECT_EQ(a.TouchedNames, b.TouchedNames);
}

// Of these arguments the name and method enter the fact key, while line and handler do not. Two
// routes differing only in line therefore share a key, and a different handler makes a paired
// route changed.
Fact CntRoute(std::string_view name, std::string_view method, int32_t line, std::string_view handler = "h") {
  return WithProps(MakeFact("route", name, "api.go", "shop", line),
                   {{"method", base::Value(method)}, {"handler", base::Value(handler)}});
}

TEST(HashTest, IsFnv1a) {
  // With no bytes to mix in, the hash is its starting value.
  EXPECT_EQ(hash64(""), 0xCBF29CE484222325ULL);
  EXPECT_EQ(hash64("a"), 0xAF63DC4C8601EC8CULL);
  EXPECT_EQ(hash64("foobar"), 0x85944171F73967E8ULL);
  // Bytes above 0x7f are taken unsigned.
  EXPECT_EQ(hash64("\xff"), (0xCBF29CE484222325ULL ^ 0xffULL) * 0x100000001B3ULL);
}

TEST(CountFactsTest, IdenticalSetsRunEachSourceOnceOrTwice) {
  const std::vector<Fact> unique = {MakeFact("symbol", "a", "a.go"), CntRoute("/x", "GET", 3)};
  std::vector<Fact> dup = unique;
  dup.push_back(CntRoute("/x", "GET", 9));  // same key as the route above
  // Each pair holds a fact set and the number of runs it should take: one when every key is
  // unique, two when a key repeats and its facts have to be told apart, even though nothing
  // differs.
  for (const auto& [set, runs] : {std::pair{unique, 1}, std::pair{dup, 2}}) {
    CntRunCounter prev(set);
    const Counts c = CntMust(prev, set);
    EXPECT_EQ(prev.runs, runs);
    CntExpectSame(c, Counts{});
  }
}

TEST(CountFactsTest, MovesRunThePreviousSourceAThirdTime) {
  const std::vector<Fact> before = {MakeFact("symbol", "svc.Run", "svc.go"), CntRoute("/orders", "GET", 5),
                                    CntRoute("/users", "GET", 8)};
  // Drops only the last route. "/orders" lies in the same file and repo as "/users" but stays out
  // of the touched names, since a name is touched by its own fact or edge and not by its file.
  const std::vector<Fact> after = {before[0], before[1]};
  CntRunCounter prev(before);
  const Counts c = CntMust(prev, after);
  EXPECT_EQ(prev.runs, 2);  // no duplicated key: pass one, then the names
  EXPECT_EQ(c.FactsRemoved, 1);
  EXPECT_THAT(c.RemovedByKind, ElementsAre(Pair("route", 1)));
  EXPECT_THAT(c.AddedByKind, IsEmpty());
  EXPECT_THAT(c.TouchedNames, ElementsAre("/users"));
}

TEST(CountFactsTest, EdgeCases) {
  const Fact fn = MakeFact("symbol", "pkg.Fn", "fn.go", "shop", 4);
  struct Case {
    std::string name;
    std::vector<Fact> before, after;
    // Starts with all counts zero, and each case sets just what should move. What it leaves alone
    // is still compared, so it asserts that nothing else is counted.
    Counts want;
  };
  std::vector<Case> cases;
  {
    // Props outside the discriminator are not in the key, so the two facts pair up and count as
    // one change instead of a removal and an addition.
    Case c{"props changed", {WithProps(fn, {{"exported", base::Value(true)}})},
           {WithProps(fn, {{"exported", base::Value(false)}})}, {}};
    c.want.FactsChanged = 1;
    c.want.TouchedNames = {"pkg.Fn"};
    cases.push_back(c);
  }
  {
    // Equal props, another line: nothing; props appear on a fact without: changed.
    Fact moved = fn;
    // The line is not part of the fact key; it only orders facts that share one, so the pair still
    // holds.
    moved.line = 40;
    cases.push_back({"line moved", {fn}, {moved}, {}});
    Case c{"props from none", {fn}, {WithProps(fn, {{"x", base::Value(1.0)}})}, {}};
    c.want.FactsChanged = 1;
    c.want.TouchedNames = {"pkg.Fn"};
    cases.push_back(c);
  }
  {
    // The line-12 fact pairs with the line-10 one; the line-30 one goes.
    Case c{"duplicated key pairs by line",
           {CntRoute("/o", "GET", 30, "old30"), CntRoute("/o", "GET", 10, "same")},
           {CntRoute("/o", "GET", 12, "same")},
           {}};
    // The line-30 fact is listed first on purpose: pairing in input order would match "old30" with
    // "same" and count a change as well.
    c.want.FactsRemoved = 1;
    c.want.RemovedByKind = {{"route", 1}};
    c.want.TouchedNames = {"/o"};
    cases.push_back(c);
  }
  {
    // The method is the route's discriminator, so GET and POST give two different keys and nothing
    // pairs. The shared name is still touched only once, as the names form a set.
    Case c{"method splits the key", {CntRoute("/o", "GET", 1)}, {CntRoute("/o", "POST", 1)}, {}};
    c.want.FactsAdded = c.want.FactsRemoved = 1;
    c.want.AddedByKind = c.want.RemovedByKind = {{"route", 1}};
    c.want.TouchedNames = {"/o"};
    cases.push_back(c);
  }
  {
    Case c{"relation twice is one edge", {fn}, {WithRelation(WithRelation(fn, "calls", "t"), "calls", "t")}, {}};
    // Both relations build the same edge key of repo, source, kind and target, hence one edge.
    // FactsChanged stays 0 because a fact counts as changed by its props, not by its relations.
    c.want.EdgesAdded = 1;
    c.want.TouchedNames = {"pkg.Fn", "t"};
    cases.push_back(c);
  }
  {
    const Fact other = MakeFact("symbol", "pkg.Other", "o.go", "shop");
    Case c{"relation moved to another fact",
           {WithRelation(fn, "calls", "t"), other},
           {fn, WithRelation(other, "calls", "t")},
           {}};
    // The carrying fact's name is the edge's source, so the move ends one edge, pkg.Fn to t, and
    // starts another, pkg.Other to t. Neither fact counts as changed.
    c.want.EdgesAdded = c.want.EdgesRemoved = 1;
    c.want.TouchedNames = {"pkg.Fn", "pkg.Other", "t"};
    cases.push_back(c);
  }
  {
    // A storage fact's discriminator is operation "|" kind.
    auto store = [](std::string_view op) {
      // No storage_kind is set, so the discriminators come out as "read|" and "write|". That is
      // enough to keep two facts named "orders" apart.
      return WithProps(MakeFact("storage", "orders"), {{"operation", base::Value(op)}});
    };
    Case c{"storage operation", {store("read"), store("write")}, {store("write")}, {}};
    c.want.FactsRemoved = 1;
    c.want.RemovedByKind = {{"storage", 1}};
    c.want.TouchedNames = {"orders"};
    cases.push_back(c);
  }
  {
    Case c{"nameless fact adds no name", {}, {MakeFact("module", "")}, {}};
    // The fact itself still counts, in the total and under its kind; only the empty name is kept
    // out of TouchedNames.
    c.want.FactsAdded = 1;
    c.want.AddedByKind = {{"module", 1}};
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CntExpectSame(CntMust(SliceSource(c.before), c.after), c.want);
  }
}

// A generated pair with duplicated keys, changed props, moved relations,
// added and removed facts.
std::pair<std::vector<Fact>, std::vector<Fact>> CntGeneratedPair(int n) {
  std::vector<Fact> before, after;
  // Fewer names than facts, so names repeat. For n = 70000 there are 28000 names, a multiple of 7,
  // so facts 1 and 28001 get the same name "n1" and file "f1"; both are symbols and thus share a
  // key. A number of names not divisible by 7 puts neighbouring repeats in different files.
  const int names = n * 2 / 5;
  for (int i = 0; i < n; ++i) {
    Fact f = MakeFact(i % 3 == 0 ? "route" : "symbol", "n" + std::to_string(i % names), "f" + std::to_string(i % 7),
                      "r", i);
    // Only routes get a method: fact 3 becomes GET and fact 6 PUT, which makes the method part of
    // their keys.
    if (i % 3 == 0) f = WithProps(f, {{"method", base::Value(i % 2 ? "GET" : "PUT")}});
    f = WithRelation(f, "calls", "n" + std::to_string((i * 7) % 50));
    before.push_back(f);
    // The fact is already in the previous side, so skipping the rest leaves it out of the current
    // one. It also skips the added module, so i = 0 adds none and the first is "m19".
    if (i % 11 == 0) continue;  // removed
    // From here on f differs from the copy stored in the previous side: a new prop makes the pair
    // changed, and the next line adds an edge.
    if (i % 13 == 0) f = WithProps(f, {{"v", base::Value(static_cast<double>(i))}});
    if (i % 17 == 0) f = WithRelation(f, "uses", "x" + std::to_string(i));
    after.push_back(f);
    if (i % 19 == 0) after.push_back(MakeFact("module", "m" + std::to_string(i), "", "r", i));
  }
  return {before, after};
}

TEST(CountFactsTest, MatchesTheFullDiff) {
  // The large pair is read in several ranges and walked in several slices.
  for (const int n : {300, 70000}) {
    const auto [before, after] = CntGeneratedPair(n);
    // The reversed pair turns additions into removals, and the empty sides make every fact and
    // edge an addition or a removal.
    const std::vector<std::pair<std::vector<Fact>, std::vector<Fact>>> pairs = {
        {before, after}, {after, before}, {before, {}}, {{}, after}};
    // The large pair is only run in its two full directions, which limits the cost; the small one
    // takes all four.
    for (const auto& [b, a] : std::span(pairs).first(n > 300 ? 2 : pairs.size())) {
      SCOPED_TRACE(n);
      const facts::Snapshot sb = deltatest::MakeSnapshot(b), sa = deltatest::MakeSnapshot(a);
      const SnapshotDiff d = Compute(&sb, &sa);
      const Counts c = CntMust(SliceSource(b), a);
      EXPECT_EQ(c.FactsAdded, static_cast<int64_t>(d.FactsAdded.size()));
      EXPECT_EQ(c.FactsRemoved, static_cast<int64_t>(d.FactsRemoved.size()));
      EXPECT_EQ(c.FactsChanged, static_cast<int64_t>(d.FactsChanged.size()));
      EXPECT_EQ(c.EdgesAdded, static_cast<int64_t>(d.EdgesAdded.size()));
      EXPECT_EQ(c.EdgesRemoved, static_cast<int64_t>(d.EdgesRemoved.size()));
      std::map<std::string, int64_t, std::less<>> added, removed;
      // Tallied from the full diff's lists, so a kind without any entry has no key, and the
      // counted maps must leave it out too.
      for (const Fact& f : d.FactsAdded) ++added[f.kind.str()];
      for (const Fact& f : d.FactsRemoved) ++removed[f.kind.str()];
      EXPECT_EQ(c.AddedByKind, added);
      EXPECT_EQ(c.RemovedByKind, removed);
      EXPECT_EQ(c.TouchedNames, d.touchedNames());
      // A source read one fact at a time counts the same.
      CntRunCounter one_by_one(b);
      CntExpectSame(CntMust(one_by_one, a), c);
    }
  }
}

// Lines as the writer never writes them and as it does: ids the decoder
// drops, numbers it reads as floats, keys out of order or repeated, escapes,
// raw UTF-8, texts only the exact reader takes, a kind after its props.
constexpr std::string_view kCntOddLines =
    R"({"kind":"route","name":"GET /orders","file":"api/routes.go","line":12,"repo":"shop","props":{"caller":"Handler","caller_id":"abc","framework":"gin","matched_routes":[{"file":"a.go","id":"x1","name":"GET /orders","repo":"svc"},"plain",{"id":"only"}],"method":"GET"},"relations":[{"kind":"serves","target":"Handler","target_id":"t1"}],"id":"f1"})"
    "\n"
    R"({"kind":"symbol","name":"pkg.Fn","file":"pkg/fn.go","line":3,"end_line":9,"props":{"complexity":7,"ratio":0.25,"big":12345678901234567,"exp":1e21,"tiny":1.5e-7,"neg":-3,"whole":2.0,"nested":{"b":[1,2.5,{"z":null,"a":true}],"a":"x","e":[],"o":{}}},"relations":[{"kind":"calls","target":"pkg.Other"},{"kind":"calls","target":"pkg.Other"}]})"
    "\n"
    R"({"kind":"symbol","name":"esc\"aped\\name","props":{"text":"tab\there \u00e9 \u2028 <b>&amp;","emoji":"😀 \ud83d\ude00","ctrl":"\u0001","é":"ünïcode"}})"
    "\n"
    R"({"name":"later kind","props":{"z":1,"a":2,"m":{"y":1,"x":2}},"kind":"module","repo":"shop"})"
    "\n"
    R"({"kind":"storage","name":"orders","props":{"operation":"read","storage_kind":"sql","operation":"write"}})"
    "\n"
    R"({"kind":"symbol","name":"zero","props":{"n":-0,"f":-0.0,"huge":123456789012345678901234567890}})"
    "\n"
    R"({"props":{"caller_id":"c","method":"POST"},"kind":"route","name":"POST /x"})"
    "\n"
    R"({"kind":"symbol","name":"nulls","file":null,"line":null,"props":null,"relations":null})"
    "\n"
    R"({"kind":"symbol","name":"empty props","props":{}})"
    "\n"
    R"({"kind":"route","name":"only ids","props":{"caller_id":"x"}})"
    "\n"
    R"({"kind":"symbol","name":"rel nulls","relations":[null,{"kind":null,"target":"t"}]})"
    "\n\n"
    "{\"kind\":\"symbol\",\"name\":\"crlf\",\"props\":{\"raw\":\"bad \xff byte\"}}\r\n"
    R"(  {"kind" : "symbol", "name" : "blanks", "props" : {"b" : 1 , "a" : [ 1 , 2 ]} }  )";

TEST(CountFactsTest, FilePathCountsAsTheDecodedFacts) {
  const base::TempTree tmp("diff-counts");
  const std::string text(kCntOddLines);
  const std::string path = CntWrite(tmp, "odd", text);
  const std::vector<Fact> decoded = CntDecode(text);
  // Thirteen lines hold a fact, the blank one yields none, and the last has no newline after it.
  // This must stop the test when wrong, because the edits below index into the list.
  ASSERT_EQ(decoded.size(), 13u);

  // Against its own decoded facts every hash must agree: nothing moves.
  CntExpectSame(CntMust(JSONLFileSource(path), decoded), Counts{});

  // Against an edited set, the file path counts as the decoded facts do.
  std::vector<Fact> edited = decoded;
  // Removes the storage fact "orders". The next two edits use indexes below 4, so the erase does
  // not shift them: one changes a prop of "pkg.Fn", the other gives the fact with the escaped name
  // a new edge.
  edited.erase(edited.begin() + 4);
  edited[1].SetProp("ratio", base::Value(0.5));
  edited[2].AddRelation("calls", "pkg.Fn");
  edited.push_back(MakeFact("module", "new"));
  const Counts fast = CntMust(JSONLFileSource(path), edited);
  // Three ways of reading the same previous side must agree: by file path, through the generic
  // stream source, and from facts already decoded.
  CntExpectSame(fast, CntMust(CntOpener(path), edited));
  CntExpectSame(fast, CntMust(SliceSource(decoded), edited));
  EXPECT_EQ(fast.FactsChanged, 1);
  EXPECT_EQ(fast.FactsRemoved, 1);
  EXPECT_EQ(fast.FactsAdded, 1);
  EXPECT_EQ(fast.EdgesAdded, 1);

  // Run hands over the decoded facts.
  std::vector<std::string> names;
  ASSERT_TRUE(JSONLFileSource(path)
                  .Run([&](const Fact& f) -> base::Status {
                    names.push_back(f.name.str());
                    return {};
                  })
                  .ok());
  EXPECT_EQ(names.size(), decoded.size());
}

// A file large enough to be read in several ranges at once.
std::string CntLargeFile(int lines) {
  std::string text;
  // The padding makes up most of each line, so a moderate number of facts fills a large file.
  const std::string pad(400, 'p');
  for (int i = 0; i < lines; ++i) {
    // Names carry the index, so every key is unique, and each fact has one edge to another
    // numbered name.
    text += R"({"kind":"symbol","name":"s)" + std::to_string(i) + R"(","file":"f)" + std::to_string(i % 97) +
            R"(.go","line":)" + std::to_string(i % 500 + 1) + R"(,"props":{"i":)" + std::to_string(i) +
            R"(,"pad":")" + pad + R"("},"relations":[{"kind":"calls","target":"s)" + std::to_string((i * 31) % lines) +
            "\"}]}\n";
  }
  return text;
}

TEST(CountFactsTest, LargeFileInRangesAndItsErrors) {
  const base::TempTree tmp("diff-counts");
  constexpr int kLines = 24000;  // about 11 MB
  std::string text = CntLargeFile(kLines);
  const std::string path = CntWrite(tmp, "large", text);
  std::vector<Fact> decoded = CntDecode(text);
  CntExpectSame(CntMust(JSONLFileSource(path), decoded), Counts{});
  // The file is the previous side, so dropping the last decoded fact is a removal, and its edge
  // goes with it. Setting "i" from 10 to -1 on another fact is the one change.
  decoded.pop_back();
  decoded[10].SetProp("i", base::Value(-1.0));
  const Counts c = CntMust(JSONLFileSource(path), decoded);
  CntExpectSame(c, CntMust(SliceSource(CntDecode(text)), decoded));
  EXPECT_EQ(c.FactsRemoved, 1);
  EXPECT_EQ(c.FactsChanged, 1);

  // A malformed line near the end, after an empty one: both readers name its
  // physical line.
  const size_t cut = text.rfind('\n', text.size() - 2) + 1;
  text.insert(cut, "\n{\"kind\":\"symbol\",\"name\":\n");
  const std::string bad = CntWrite(tmp, "large_bad", text);
  // There are 23999 good lines before the cut, the empty line is number 24000 and the malformed
  // one 24001, which is kLines + 1. The number must count empty lines and the lines of earlier
  // ranges.
  const std::string where = bad + ":" + std::to_string(kLines + 1) + ":";
  auto counted = CountFacts(JSONLFileSource(bad), decoded);
  ASSERT_FALSE(counted.ok());
  EXPECT_THAT(counted.error().message(), HasSubstr(where));
  // This callback accepts every fact, so the error can only come from reading the file.
  const base::Status run = JSONLFileSource(bad).Run([](const Fact&) -> base::Status { return {}; });
  ASSERT_FALSE(run.ok());
  EXPECT_THAT(run.error().message(), HasSubstr(where));
}

// The file source and the generic one over the same path.
std::vector<std::unique_ptr<FactSource>> CntBothSources(const std::string& path) {
  // The two sources have different types, so they are held by pointer to their common base and a
  // test can loop over both.
  std::vector<std::unique_ptr<FactSource>> out;
  out.push_back(std::make_unique<JSONLFileSource>(path));
  out.push_back(std::make_unique<JSONLSource>(CntOpener(path)));
  return out;
}

TEST(CountFactsTest, SourceErrors) {
  const base::TempTree tmp("diff-counts");
  // Only the outer directory is made, so the file cannot be opened. Building the sources reports
  // nothing; the error has to come out of the count.
  const std::string missing = CntDir(tmp, "missing") + "/absent/facts.jsonl";
  for (const auto& source : CntBothSources(missing)) {
    auto r = CountFacts(*source, {});
    ASSERT_FALSE(r.ok());
    EXPECT_THAT(r.error().message(), HasSubstr("open"));
    EXPECT_THAT(r.error().message(), HasSubstr(missing));
  }

  // The third line is valid JSON, but its kind is a number where a text is needed. The blank
  // second line counts towards the reported number.
  const std::string bad = CntWrite(tmp, "bad", "{\"kind\":\"symbol\",\"name\":\"a\"}\n\n{\"kind\":1}\n");
  auto r = CountFacts(JSONLFileSource(bad), {});
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message(), HasSubstr(bad + ":3: "));

  // A callback's error ends the run with that error.
  const std::string good = CntWrite(tmp, "good", "{\"kind\":\"symbol\",\"name\":\"a\"}\n");
  for (const auto& source : CntBothSources(good)) {
    const base::Status st = source->Run([](const Fact&) -> base::Status { return base::Error("stop here"); });
    ASSERT_FALSE(st.ok());
    // An exact match: the callback's error must come back without a path or line number added.
    EXPECT_EQ(st.error().message(), "stop here");
  }
}

TEST(ClassifyFindingsTest, CountsWithoutSilencing) {
  const std::set<std::string, std::less<>> touched = {"pkg.Fn"};
  // Its evidence names only a file and no touched name, so the change cannot account for it.
  const Insight stray = MakeFinding("hotspots", "Hot file", std::vector{MakeEvidence("", "", "untouched.go")});
  Insight stray_constraint = stray;
  // Same evidence as stray; the source alone makes it count.
  stray_constraint.source = "constraints";
  const Insight named = MakeFinding("hotspots", "Hot fn", std::vector{MakeEvidence("pkg.Fn")});
  Insight counted_3 = MakeFinding("godclass", "Type has 3 methods", std::vector{MakeEvidence("T")});
  Insight counted_4 = counted_3;
  counted_4.title = "Type has 4 methods";

  struct Case {
    std::string name;
    std::vector<Insight> before, after;
    // The trailing underscore avoids the keyword new.
    int64_t new_, resolved, altered;
  };
  // Each row gives the findings before and after, then the expected New, Resolved and Altered. An
  // incidental finding shows up in none of the three. Altered needs no touched evidence, as the
  // "T" row shows, and in the last row one of two equal findings pairs off and the other is new.
  const std::vector<Case> cases = {
      {"untouched new finding is incidental", {}, {stray}, 0, 0, 0},
      {"a constraint finding always counts", {}, {stray_constraint}, 1, 0, 0},
      {"touched evidence counts", {named}, {}, 0, 1, 0},
      {"a number in the title keeps the key", {counted_3}, {counted_4}, 0, 0, 1},
      {"unchanged pair", {counted_3, named}, {named, counted_3}, 0, 0, 0},
      {"extra member of a group is new", {named}, {named, named}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FindingCounts got = ClassifyFindings(c.before, c.after, touched);
    EXPECT_EQ(got.New, c.new_);
    EXPECT_EQ(got.Resolved, c.resolved);
    EXPECT_EQ(got.Altered, c.altered);
  }
}

}  // namespace
}  // namespace tarvo::diff
