/*
 * Checks how a fact store is turned into JSON Lines and back, and how insights are turned into
 * JSON and back. Small builders make facts with known fields, the store writes them into a string,
 * and the tests compare that text, or a second store read from it, with what was expected. Written
 * lines come out in byte order while a store keeps its facts in the order they were added, so
 * tests compare bytes or name lists according to which order matters. Two byte sources feed the
 * reader in short pieces or break off midway, to exercise line assembly and error returns.
 */
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "internal/base/json_simd.h"
#include "internal/base/temp_tree_test.h"
#include "internal/facts/fact_json.h"
#include "internal/facts/store.h"

namespace tarvo::facts {
namespace {

// Sets the four text fields only; position, props and relations keep their defaults, so a test
// adds just the ones it is about.
Fact MakeFact(std::string_view kind, std::string_view name, std::string_view file = "",
              std::string_view repo = "") {
  Fact f;
  f.kind = kind;
  f.name = name;
  f.file = file;
  f.repo = repo;
  return f;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and do not fit a function
// returning a string. After a failed write the caller still gets whatever reached the sink.
std::string Jsonl(const Store& s) {
  std::string out;
  base::StringSink sink(out);
  auto st = s.WriteJSONL(sink);
  EXPECT_TRUE(st.ok()) << st.error().message();
  return out;
}

// Lists names in the store's own order, not in the sorted order of written lines, which makes it
// the check for whether a read restored the order of facts.
std::vector<std::string> Names(const Store& s) {
  std::vector<std::string> out;
  for (const Fact& f : s.FactsRef()) out.push_back(f.name.str());
  return out;
}

// Counts a line only when a line feed ends it: "a\nb" gives just "a". Written text ends every fact
// with a line feed, so nothing is lost there.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The variable i has no initial value; the condition assigns it before the body or the step
  // reads it.
  for (size_t i; (i = text.find('\n', start)) != std::string::npos; start = i + 1) {
    lines.push_back(text.substr(start, i - start));
  }
  return lines;
}

// The line of the fact named name (lines start with kind and name).
std::string LineOf(const std::string& text, std::string_view kind, std::string_view name) {
  // The closing quote after the name keeps "n1" from matching the line of "n10". The name goes in
  // unescaped, so a name that JSON would escape finds no line.
  const std::string head = "{\"kind\":\"" + std::string(kind) + "\",\"name\":\"" + std::string(name) + "\"";
  for (const std::string& l : Lines(text)) {
    if (l.starts_with(head)) return l;
  }
  // An absent fact gives an empty string, which then fails the caller's comparison instead of
  // stopping the test here.
  return {};
}

// A source handing out its bytes a few at a time, so that lines straddle
// reads.
class TrickleSource : public base::ByteSource {
 public:
  TrickleSource(std::string data, size_t step) : data_(std::move(data)), step_(step) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    // The smallest of the caller's room, the step and the bytes left. With 17 bytes and a step of
    // 7 the reads return 7, 7, 3 and then 0, which marks the end. As pos_ never passes the size,
    // the subtraction cannot wrap.
    size_t k = std::min({n, step_, data_.size() - pos_});
    data_.copy(buf, k, pos_);
    pos_ += k;
    return k;
  }

 private:
  std::string data_;
  size_t step_;
  size_t pos_ = 0;
};

// Gives its data on the first read and an error on the next, so the reader meets the failure after
// it has already buffered some bytes. Data beyond the first read's n would never be delivered, so
// keep it short.
class FailingSource : public base::ByteSource {
 public:
  explicit FailingSource(std::string data) : data_(std::move(data)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (done_) return base::Error("read broke");
    done_ = true;
    size_t k = std::min(n, data_.size());
    data_.copy(buf, k);
    return k;
  }

 private:
  std::string data_;
  bool done_ = false;
};

// The default step is 1 MiB, which hands most test texts over in one read; pass a small step to
// split lines between reads.
base::Status Read(Store& s, std::string text, size_t step = 1 << 20) {
  TrickleSource src(std::move(text), step);
  return s.ReadJSONL(src);
}

// app.main comes first here although its line sorts after app.handler. One of its call targets is
// a fact of this list and the other, console.log, is not, so the written relations show a target
// with an id and one without.
std::vector<Fact> Example() {
  Fact main = MakeFact("symbol", "app.main", "src/app.ts");
  main.line = 3;
  main.SetProp("exported", true);
  main.AddRelation("calls", "app.handler");
  main.AddRelation("calls", "console.log");
  Fact handler = MakeFact("symbol", "app.handler", "src/app.ts");
  handler.line = 9;
  return {main, handler};
}

TEST(FactsJsonl, WritesTheExampleLines) {
  Store s;
  s.Add(Example());
  // Pins the whole format: the order of fields, the id at the end, lines sorted by bytes rather
  // than by insertion, and no target_id for console.log. The ids are literals, so a change in how
  // identities are computed fails here.
  EXPECT_EQ(Jsonl(s),
            "{\"kind\":\"symbol\",\"name\":\"app.handler\",\"file\":\"src/app.ts\",\"line\":9,"
            "\"id\":\"26e7ad0e159996d1e2212f4cea1d3206\"}\n"
            "{\"kind\":\"symbol\",\"name\":\"app.main\",\"file\":\"src/app.ts\",\"line\":3,"
            "\"props\":{\"exported\":true},\"relations\":[{\"kind\":\"calls\",\"target\":"
            "\"app.handler\",\"target_id\":\"26e7ad0e159996d1e2212f4cea1d3206\"},{\"kind\":"
            "\"calls\",\"target\":\"console.log\"}],\"id\":\"f58cce6e2910f6606a89c887dda71a9b\"}\n");
}

TEST(FactsJsonl, EmptyStoreWritesNothing) {
  Store s;
  EXPECT_EQ(Jsonl(s), "");
}

// Many facts with unsorted relations, props and every position field.
std::vector<Fact> Mixed() {
  std::vector<Fact> facts;
  for (int i = 0; i < 40; ++i) {
    // Names repeat after 17 facts and files after 5, so a name and file pair repeats only after
    // 85. The 40 facts are therefore distinct, while single names such as n0 (i = 0, 17, 34) occur
    // several times and make some targets ambiguous.
    Fact f = MakeFact(i % 3 ? "symbol" : "module", "n" + std::to_string(i % 17),
                      "f" + std::to_string(i % 5) + ".go", i % 2 ? "r1" : "");
    f.line = i;
    f.end_line = i + 1;
    f.column = i % 4;
    f.end_column = 7;
    // Set only for multiples of 4, so the product is a whole number held as a float: i = 4 gives
    // 6.0.
    if (i % 4 == 0) f.SetProp("size", i * 1.5);
    if (i % 6 == 0) f.SetProp("tags", base::ValueList{Value("a"), Value(2.0), Value(nullptr)});
    // Added with imports before calls, so the writer has to sort them. For i = 5 the second target
    // is 35 % 17 = 1, so that fact holds the relation "calls n1" twice.
    f.AddRelation("imports", "n" + std::to_string((i + 3) % 17));
    f.AddRelation("calls", "n" + std::to_string((i * 7) % 17));
    f.AddRelation("calls", "n1");
    facts.push_back(std::move(f));
  }
  return facts;
}

TEST(FactsJsonl, SameFactsInAnyOrderWriteSameBytes) {
  std::vector<Fact> facts = Mixed();
  Store first;
  first.Add(facts);
  const std::string want = Jsonl(first);
  // A fixed seed makes the shuffles the same in each run with one standard library, so a failure
  // can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    std::shuffle(facts.begin(), facts.end(), rng);
    Store s;
    s.Add(facts);
    EXPECT_EQ(Jsonl(s), want);
  }
  std::vector<std::string> lines = Lines(want);
  EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
  // Guards against lines being merged or dropped, which sorted output alone would not reveal.
  EXPECT_EQ(lines.size(), facts.size());
}

// Reading a file back and writing it again gives the same bytes, even when
// the reads cut lines at odd places.
TEST(FactsJsonl, ReadBackWritesTheSameBytes) {
  Store first;
  first.Add(Mixed());
  first.Add(Example());
  const std::string text = Jsonl(first);
  Store second;
  // Reads of 7 bytes are shorter than any of these lines, so each line has to be put together from
  // several reads. The second store then holds its facts in line order, which is why count and
  // bytes are compared but not names.
  ASSERT_TRUE(Read(second, text, 7).ok());
  EXPECT_EQ(second.Count(), first.Count());
  EXPECT_EQ(Jsonl(second), text);
}

// Read back in the order its writer gives, a store holds its facts in the
// order the written one had; an order that does not fit the lines adds
// nothing.
TEST(FactsJsonl, ReadInTheWritersOrderGivesTheWrittenStoreBack) {
  Store first;
  first.Add(Mixed());
  first.Add(Example());
  // The encoded form carries both the sorted lines and the order needed to undo the sorting; the
  // two belong together and are taken from the same object.
  auto encoded = first.EncodeJSONL(1);
  ASSERT_TRUE(encoded.ok());
  std::string text;
  base::StringSink sink(text);
  ASSERT_TRUE((*encoded)->Emit(sink).ok());
  const std::vector<uint32_t> order = (*encoded)->Order();
  // Checks the premise first: a plain read must give a different order. If both orders agreed, the
  // checks below would pass even for a reader that ignored the order it was given.
  ASSERT_NE(Names(first), [&] {
    Store plain;
    EXPECT_TRUE(Read(plain, text, 7).ok());
    return Names(plain);
  }());  // the byte order is another one

  Store second;
  // A source is used up by one read, so each attempt in this test builds its own.
  TrickleSource in(text, 7);
  ASSERT_TRUE(second.ReadJSONLInOrder(in, order).ok());
  EXPECT_EQ(Names(second), Names(first));
  EXPECT_EQ(Jsonl(second), text);

  // Three ways for an order not to fit: one index twice and so another missing, one entry too many
  // whose index is past the last line, and one entry too few. With 42 facts the long one ends in
  // an extra 42 and the short one runs from 0 to 40.
  std::vector<uint32_t> repeated = order;
  repeated[0] = repeated[1];
  std::vector<uint32_t> longer = order, shorter;
  longer.push_back(static_cast<uint32_t>(order.size()));
  for (uint32_t i = 0; i + 1 < order.size(); ++i) shorter.push_back(i);
  for (const auto* bad : {&repeated, &longer, &shorter}) {
    Store s;
    TrickleSource src(text, 7);
    EXPECT_FALSE(s.ReadJSONLInOrder(src, *bad).ok());
    // Nothing at all is kept, unlike a failed ReadJSONL, which keeps the facts of the lines before
    // the error.
    EXPECT_EQ(s.Count(), 0u);
  }
}

// The source's own repository is looked at first: one identity there wins even when other
// repositories have the name too. With none there, a single identity elsewhere is taken. Several
// candidates on the same level, or no candidate, leave the target to the alias, and without an
// alias it gets no id. Facts are counted by identity, so two equal facts are one candidate.
TEST(FactsJsonl, TargetIdsFollowRepositoryAndAliases) {
  const std::string kind_a_id = FactID("other", "symbol", "t", "a.go");
  struct Case {
    const char* what;
    std::vector<Fact> targets;
    bool alias;
    std::string want;  // target id, "" for none
  };
  const std::string alias_id = FactID("ali", "type", "T", "t.go");
  const Case cases[] = {
      {"two kinds in the source's repository",
       {MakeFact("symbol", "t", "a.go", "web"), MakeFact("module", "t", "a.go", "web")}, false, ""},
      {"two kinds in the source's repository, alias named",
       {MakeFact("symbol", "t", "a.go", "web"), MakeFact("module", "t", "a.go", "web")}, true, alias_id},
      {"one identity in the source's repository among others",
       {MakeFact("module", "t", "x.go", "other"), MakeFact("symbol", "t", "a.go", "web"),
        MakeFact("symbol", "t", "a.go", "web")},
       false, FactID("web", "symbol", "t", "a.go")},
      {"one identity in another repository",
       {MakeFact("symbol", "t", "a.go", "other"), MakeFact("symbol", "t", "a.go", "other")}, false,
       kind_a_id},
      {"two other repositories",
       {MakeFact("symbol", "t", "a.go", "other"), MakeFact("symbol", "t", "a.go", "third")}, false, ""},
      {"two other repositories, alias named",
       {MakeFact("symbol", "t", "a.go", "other"), MakeFact("symbol", "t", "a.go", "third")}, true,
       alias_id},
      {"no fact, alias named", {}, true, alias_id},
      {"no fact, no alias", {}, false, ""},
  };
  for (const Case& c : cases) {
    Store s;
    // The source is in "web" in every case, so a target in "web" is local and one in "other" or
    // "third" is foreign.
    Fact src = MakeFact("symbol", "src", "s.go", "web");
    src.AddRelation("uses", "t");
    s.Add(src);
    s.Add(c.targets);
    if (c.alias) {
      // The alias maps a target text to a fact key. The id is computed from that key, and no fact
      // with it is in the store.
      auto aliases = std::make_shared<TargetAliases>();
      (*aliases)[Str("t")] = FactKey{"ali", "type", "T", "t.go"};
      s.SetTargetAliases(aliases);
    }
    const std::string line = LineOf(Jsonl(s), "symbol", "src");
    const std::string rel = "{\"kind\":\"uses\",\"target\":\"t\"";
    // The brace right after the target proves that no target_id follows. Searching for rel alone
    // would match with or without an id.
    if (c.want.empty()) {
      EXPECT_NE(line.find(rel + "}"), std::string::npos) << c.what << ": " << line;
    } else {
      EXPECT_NE(line.find(rel + ",\"target_id\":\"" + c.want + "\"}"), std::string::npos)
          << c.what << ": " << line;
    }
  }
}

// Targets are resolved once per text buffer: an empty target, a text held
// in one buffer by several relations and the same text in separate buffers
// (a relation list the caller still shares is not interned) all keep their
// own text and id, relations sorted by kind, then target.
TEST(FactsJsonl, EmptySharedAndSeparateTargetsKeepTheirTextsAndIds) {
  Store s;
  // Copies of this one Str stand for targets that share a buffer, while each Str("b") below has
  // its own buffer with the same text.
  const Str shared("b");
  RelationList rels = {{"calls", shared}, {"calls", Str("")}, {"calls", Str("b")},
                       {"calls", Str("zz")}, {"calls", shared}, {"a", Str("b")}};
  Fact src = MakeFact("symbol", "src");
  src.relations = Relations(rels);  // also held by rels: never interned
  Fact other = MakeFact("symbol", "other");
  other.AddRelation("calls", "b");
  other.AddRelation("calls", "");
  s.Add({src, other, MakeFact("symbol", "b", "b.go")});
  const std::string b = ",\"target_id\":\"" + FactID("", "symbol", "b", "b.go") + "\"}";
  // Kind "a" sorts before "calls", then targets run "", "b", "zz". The three equal calls to b all
  // stay, since relations are sorted but not made unique. The empty target and zz match no fact
  // and so have no id.
  EXPECT_EQ(LineOf(Jsonl(s), "symbol", "src"),
            "{\"kind\":\"symbol\",\"name\":\"src\",\"relations\":["
            "{\"kind\":\"a\",\"target\":\"b\"" + b + ","
            "{\"kind\":\"calls\",\"target\":\"\"},"
            "{\"kind\":\"calls\",\"target\":\"b\"" + b + ","
            "{\"kind\":\"calls\",\"target\":\"b\"" + b + ","
            "{\"kind\":\"calls\",\"target\":\"b\"" + b + ","
            "{\"kind\":\"calls\",\"target\":\"zz\"}],"
            "\"id\":\"" + FactID("", "symbol", "src", "") + "\"}");
  // The same targets in a fact whose relations were added one by one must give the same ids as the
  // shared list above.
  EXPECT_EQ(LineOf(Jsonl(s), "symbol", "other"),
            "{\"kind\":\"symbol\",\"name\":\"other\",\"relations\":["
            "{\"kind\":\"calls\",\"target\":\"\"},"
            "{\"kind\":\"calls\",\"target\":\"b\"" + b + "],"
            "\"id\":\"" + FactID("", "symbol", "other", "") + "\"}");
}

// One target text named from two repositories resolves in each one.
TEST(FactsJsonl, SameTargetFromTwoRepositoriesGetsEachRepositorysFact) {
  // Guards against remembering a target's id by its text alone: both callers name "t", yet the
  // right id depends on the caller's repository.
  Store s;
  Fact web = MakeFact("symbol", "caller", "w.go", "web");
  web.AddRelation("uses", "t");
  Fact api = MakeFact("symbol", "caller", "a.go", "api");
  api.AddRelation("uses", "t");
  // Moved in, so that the store shares one text for both targets.
  std::vector<Fact> facts;
  facts.push_back(std::move(web));
  facts.push_back(std::move(api));
  facts.push_back(MakeFact("symbol", "t", "t.go", "web"));
  facts.push_back(MakeFact("symbol", "t", "t.go", "api"));
  s.Add(std::move(facts));
  const std::string text = Jsonl(s);
  EXPECT_NE(text.find("\"file\":\"w.go\",\"repo\":\"web\",\"relations\":[{\"kind\":\"uses\",\"target\":\"t\","
                      "\"target_id\":\"" + FactID("web", "symbol", "t", "t.go") + "\"}]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"file\":\"a.go\",\"repo\":\"api\",\"relations\":[{\"kind\":\"uses\",\"target\":\"t\","
                      "\"target_id\":\"" + FactID("api", "symbol", "t", "t.go") + "\"}]"),
            std::string::npos)
      << text;
}

// Ids inside a route's props exist only in the written text: the writer adds them and the reader
// takes them out, so they cannot go stale in a store.
TEST(FactsJsonl, RouteIdsAreWrittenAndStrippedOnRead) {
  Fact route = MakeFact("route", "GET /users", "web/api.ts", "web");
  route.SetProp("caller", "api.loadUsers");
  // Three shapes of entry: a map with repo, name and file, which gains an id; a map without repo
  // and file, which gains none and loses the stale one it had; and a string, which passes through
  // untouched.
  route.SetProp("matched_routes",
                base::ValueList{Value(ValueMap{{"repo", Value("svc")},
                                               {"name", Value("/users")},
                                               {"file", Value("svc/routes.ts")}}),
                                Value(ValueMap{{"name", Value("/orphan")}, {"id", Value("stale")}}),
                                Value("not a map")});
  // A symbol with a caller_id of its own. Stripping applies to routes, so this value must survive
  // the read.
  Fact other = MakeFact("symbol", "keeper");
  other.SetProp("caller_id", "mine");
  Store s;
  s.Add({route, other});
  const std::string text = Jsonl(s);
  // The caller_id is written although no fact named api.loadUsers is in this store. Keys inside
  // props come out sorted, which puts the new ids between the existing keys.
  EXPECT_EQ(LineOf(text, "route", "GET /users"),
            "{\"kind\":\"route\",\"name\":\"GET /users\",\"file\":\"web/api.ts\",\"repo\":\"web\","
            "\"props\":{\"caller\":\"api.loadUsers\",\"caller_id\":\"158564140b65ca22428c3035dd58c081\","
            "\"matched_routes\":[{\"file\":\"svc/routes.ts\",\"id\":\"8e550f91166999fc753016d7ab30428d\","
            "\"name\":\"/users\",\"repo\":\"svc\"},{\"name\":\"/orphan\"},\"not a map\"]},"
            "\"id\":\"" + route.Identity() + "\"}");
  // The stored props are left as they were.
  EXPECT_FALSE(s.ByName("GET /users")[0].Prop("caller_id"));

  Store back;
  ASSERT_TRUE(Read(back, text).ok());
  Fact r = back.ByName("GET /users").at(0);
  EXPECT_FALSE(r.Prop("caller_id"));
  const ValueList* routes = r.PropAny("matched_routes").as_list();
  ASSERT_TRUE(routes);
  ASSERT_EQ(routes->size(), 3u);
  // Only the id is removed from the entry; the check after this one makes sure that its other keys
  // remain.
  EXPECT_FALSE((*routes)[0].as_map()->contains("id"));
  EXPECT_EQ(*(*routes)[0].as_map()->find("name")->as_string(), "/users");
  EXPECT_EQ(back.ByName("keeper").at(0).PropString("caller_id"), "mine");
}

TEST(FactsJsonl, NumbersReadBackAsFloatsAndTextIsEscaped) {
  Fact f = MakeFact("symbol", "x");
  // Stored from an integer and written as 2, but JSON has a single number type, so it reads back
  // as a float. Code that asks for an integer after a read would not find one.
  f.SetProp("n", 2);
  f.SetProp("s", "a<b");
  Store s;
  s.Add(f);
  const std::string text = Jsonl(s);
  EXPECT_NE(text.find("\"props\":{\"n\":2,\"s\":\"a\\u003cb\"}"), std::string::npos) << text;
  Store back;
  ASSERT_TRUE(Read(back, text).ok());
  Fact r = back.ByName("x").at(0);
  ASSERT_TRUE(r.PropAny("n").as_float());
  EXPECT_EQ(*r.PropAny("n").as_float(), 2.0);
  EXPECT_EQ(r.PropString("s"), "a<b");
}

// JSON has no NaN, so this fact cannot be encoded. The empty output shows that encoding ends
// before the first write, so a failure leaves no partial text in the sink. The error quotes the
// fact's name with its inner quotes escaped.
TEST(FactsJsonl, UnencodableFactFailsBeforeAnyByteIsWritten) {
  Fact bad = MakeFact("symbol", "bad \"one\"");
  bad.SetProp("ratio", std::nan(""));
  Store s;
  s.Add({MakeFact("symbol", "fine"), bad});
  std::string out;
  base::StringSink sink(out);
  auto st = s.WriteJSONL(sink);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "encoding fact \"bad \\\"one\\\"\": json: unsupported value: NaN");
  EXPECT_EQ(out, "");
}

// Enough facts for the encoding to be split between threads: names shared
// within and across repositories, targets declared, aliased and unknown,
// route facts whose props gain ids, facts with and without relations.
std::vector<Fact> Many(size_t n) {
  std::vector<Fact> facts;
  facts.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string repo = i % 3 == 0 ? "" : "r" + std::to_string(i % 3);
    // For i = 50 the fact is a route named pkg1.S25 in src/f1.ts of repository r2, and its caller
    // is pkg1.S16.
    const std::string name = "pkg" + std::to_string(i % 7) + ".S" + std::to_string(i / 2);
    Fact f = MakeFact(i % 50 == 0 ? "route" : "symbol", name, "src/f" + std::to_string(i / 40) + ".ts", repo);
    f.line = static_cast<int32_t>(i % 300);
    if (i % 50 == 0) f.SetProp("caller", Value("pkg1.S" + std::to_string(i / 3)));
    if (i % 5 == 0) f.SetProp("kind", Value("function"));
    // Between none and three relations, by i % 4. The multipliers scatter the targets over the
    // whole list, so a fact's targets are mostly far from it.
    for (size_t k = 0; k < i % 4; ++k) {
      const size_t to = (i * 7919 + k * 104729) % n;
      // Apart from the alias texts, the target is built by the same formula as the name of fact
      // number to, so it is a declared name. For n = 70000, i = 1 and k = 0 give to = 7919 and so
      // "pkg2.S3959". Only alias1 and alias2 are mapped by the test below; alias0 stays unknown.
      const std::string target = to % 20 == 0 ? "alias" + std::to_string(to % 3)
                                              : "pkg" + std::to_string(to % 7) + ".S" + std::to_string(to / 2);
      f.AddRelation(k % 2 ? "calls" : "imports", target);
    }
    facts.push_back(std::move(f));
  }
  return facts;
}

TEST(FactsJsonl, WritingOnSeveralThreadsWritesTheSameBytes) {
  Store s;
  s.Add(Many(70000));
  auto aliases = std::make_shared<TargetAliases>();
  (*aliases)[Str("alias1")] = FactKey{"ali", "type", "T", "t.go"};
  (*aliases)[Str("alias2")] = FactKey{"r1", "symbol", "pkg2.S9", "src/f0.ts"};
  s.SetTargetAliases(aliases);
  // The text written with the default thread count is the reference for the other counts.
  const std::string one = Jsonl(s);
  ASSERT_EQ(Lines(one).size(), 70000u);
  for (size_t threads : {size_t{2}, size_t{3}, size_t{8}}) {
    std::string out;
    base::StringSink sink(out);
    ASSERT_TRUE(s.WriteJSONL(sink, threads).ok());
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of several
    // megabytes.
    EXPECT_TRUE(out == one) << threads << " threads wrote other bytes";
  }

  // A fact that cannot be encoded fails the write as it fails on one thread.
  Fact bad = MakeFact("symbol", "bad");
  bad.SetProp("ratio", std::nan(""));
  s.Add(bad);
  // More facts follow the bad one, so it is not simply the last one added. The message must still
  // name it, and no byte may be written, whichever thread meets it.
  s.Add(Many(100));
  std::string out;
  base::StringSink sink(out);
  auto st = s.WriteJSONL(sink, 8);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "encoding fact \"bad\": json: unsupported value: NaN");
  EXPECT_EQ(out, "");
}

// Read on several threads, the lines are cut into windows and stretches;
// whatever the cut, the store is the one a single thread reads: the same
// facts in the same order, the same targets shared, CR LF and blank lines
// as on one thread, and a bad line past the first window keeping exactly
// the lines before it.
TEST(FactsJsonl, ReadingOnSeveralThreadsGivesTheStoreOneThreadReads) {
  // Lines of about 1 KiB, so that a few thousand span several windows of
  // lines.
  const std::string pad(1000, 'p');
  std::string text;
  // The padding alone comes to 20,000,000 bytes, above the 17 MiB (17,825,792 bytes) asserted
  // below. If that assertion fails after a change here, the text may no longer span several
  // windows.
  for (int i = 0; i < 20000; ++i) {
    text += "{\"kind\":\"s\",\"name\":\"n" + std::to_string(i) + "\",\"props\":{\"pad\":\"" + pad +
            "\"},\"relations\":[{\"kind\":\"calls\",\"target\":\"t" + std::to_string(i % 13) + "\"}]}";
    // Twenty lines (i = 7, 1007 and so on) end in CR LF and are followed by an empty line, so cuts
    // between threads also have to cope with these.
    text += i % 1000 == 7 ? "\r\n\n" : "\n";
  }
  ASSERT_GT(text.size(), size_t{17} << 20);
  Store one;
  ASSERT_TRUE(Read(one, text).ok());
  ASSERT_EQ(one.Count(), 20000u);
  const std::string written = Jsonl(one);
  auto encoded = one.EncodeJSONL(1);
  ASSERT_TRUE(encoded.ok());
  for (size_t threads : {size_t{2}, size_t{5}}) {
    Store many;
    TrickleSource src(text, 3 << 20);
    ASSERT_TRUE(many.ReadJSONL(src, threads).ok());
    EXPECT_EQ(Names(many), Names(one)) << threads;
    EXPECT_TRUE(Jsonl(many) == written) << threads;
    const std::vector<Fact> all = many.All();
    // 3 % 13 and 19503 % 13 are both 3, so both facts call t3. Lines this far apart must still end
    // up with one shared text buffer, not just equal texts.
    EXPECT_TRUE(all[3].Rels()[0].target.shares_with(all[19503].Rels()[0].target));

    // Every byte is observed once, in the file's order.
    Store ordered;
    // The input is now the sorted text, and the order puts the facts back as they were added. The
    // callback appends to a plain string without a lock, so it relies on being called one call at
    // a time.
    TrickleSource lines(written, 3 << 20);
    std::string observed;
    ASSERT_TRUE(ordered
                    .ReadJSONLInOrder(lines, (*encoded)->Order(), threads,
                                      [&](std::string_view bytes) { observed += bytes; })
                    .ok());
    EXPECT_EQ(Names(ordered), Names(one)) << threads;
    EXPECT_TRUE(observed == written) << threads;

    Store cut;
    std::string bad = text;
    // Goes in just before fact n18000, so exactly n0 to n17999 come earlier. Their padding alone
    // is 18,000,000 bytes, which places the bad line beyond 17 MiB.
    bad.insert(text.find("{\"kind\":\"s\",\"name\":\"n18000\""), "{\"kind\":1}\n");
    TrickleSource bad_src(bad, 3 << 20);
    auto st = cut.ReadJSONL(bad_src, threads);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), "decoding fact: json: cannot unmarshal number 1 into field kind of type string");
    // Threads may have decoded later lines already, but none of those facts may show up in the
    // store.
    EXPECT_EQ(cut.Count(), 18000u);
  }
}

// The sink's message comes back without a prefix, so callers can tell it from encoding errors,
// which name a fact.
TEST(FactsJsonl, SinkErrorsComeBackUnchanged) {
  class BrokenSink : public base::ByteSink {
   public:
    base::Result<void> Write(std::string_view) override { return base::Error("disk full"); }
  };
  Store s;
  s.Add(Example());
  BrokenSink sink;
  auto st = s.WriteJSONL(sink);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "disk full");
}

TEST(FactsJsonl, BlankLinesAreSkippedButNotLinesOfBlanks) {
  const std::string a = "{\"kind\":\"symbol\",\"name\":\"a\"}";
  // Carries an id and an unknown field, both of which the reader accepts without an error.
  const std::string b = "{\"kind\":\"symbol\",\"name\":\"b\",\"id\":\"x\",\"extra\":[1]}";
  Store s;
  // Covers an empty first line, a CR LF ending, a line holding only CR LF, and a last line without
  // a line feed, which still counts.
  ASSERT_TRUE(Read(s, "\n" + a + "\r\n\r\n\n" + b).ok());  // no line feed at the end
  EXPECT_EQ(s.Count(), 2u);

  Store t;
  // Three spaces are not an empty line: they go to the decoder, which refuses them. The fact
  // before them stays, and the one after is not read.
  auto st = Read(t, a + "\n   \n" + b + "\n");
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().message().starts_with("decoding fact: ")) << st.error().message();
  EXPECT_EQ(t.Count(), 1u);
}

TEST(FactsJsonl, LinesOfTheWrongShapeAreDecodingErrors) {
  struct Case {
    const char* line;
    const char* want;
  };
  // Numbers appear in the message with their text, while strings, arrays and objects are named by
  // type alone. A field inside a relation is given by its own name without a path, and a line that
  // is no object at all has its own wording.
  const Case cases[] = {
      {"{\"kind\":\"s\",\"name\":\"n\",\"line\":\"3\"}",
       "decoding fact: json: cannot unmarshal string into field line of type integer"},
      {"{\"kind\":\"s\",\"name\":\"n\",\"line\":3.5}",
       "decoding fact: json: cannot unmarshal number 3.5 into field line of type integer"},
      {"{\"kind\":7,\"name\":\"n\"}",
       "decoding fact: json: cannot unmarshal number 7 into field kind of type string"},
      {"{\"kind\":\"s\",\"props\":[1]}",
       "decoding fact: json: cannot unmarshal array into field props of type object"},
      {"{\"kind\":\"s\",\"relations\":[{\"kind\":\"calls\",\"target\":1}]}",
       "decoding fact: json: cannot unmarshal number 1 into field target of type string"},
      {"[1,2]", "decoding fact: json: cannot unmarshal array into a fact object"},
  };
  for (const Case& c : cases) {
    Store s;
    auto st = Read(s, c.line);
    ASSERT_FALSE(st.ok()) << c.line;
    EXPECT_EQ(st.error().message(), c.want);
  }
}

// A null counts as an absent field, so name is empty and props is absent rather than an empty map.
// A null inside the relations list is not dropped; it becomes a relation with empty kind and
// target.
TEST(FactsJsonl, NullFieldsLeaveTheFactEmpty) {
  Store s;
  ASSERT_TRUE(Read(s, "{\"kind\":\"s\",\"name\":null,\"line\":null,\"props\":null,\"relations\":[null]}").ok());
  Fact f = s.All().at(0);
  EXPECT_EQ(f.name, "");
  EXPECT_TRUE(f.props.absent());
  ASSERT_EQ(f.Rels().size(), 1u);
  EXPECT_EQ(f.Rels()[0], (Relation{"", ""}));
}

// Targets read back share the texts the store holds already, whatever the
// shape of the lists they came in: null entries and targets, a list given
// twice (the last one counts), more facts than one batch holds.
TEST(FactsJsonl, ReadTargetsKeepTheirFactsAcrossOddListsAndBatches) {
  // The key "relations" occurs twice, and the second list replaces the first, so "gone" must not
  // appear. Leftovers of the dropped list would also shift the pairing of targets with facts.
  std::string text =
      "{\"kind\":\"s\",\"name\":\"a\",\"relations\":[{\"kind\":\"calls\",\"target\":\"gone\"}],"
      "\"relations\":[null,{\"kind\":\"calls\",\"target\":null},{\"kind\":\"calls\",\"target\":\"b\"}]}\n";
  for (int i = 0; i < 2100; ++i) {
    text += "{\"kind\":\"s\",\"name\":\"n" + std::to_string(i) +
            "\",\"relations\":[{\"kind\":\"calls\",\"target\":\"a\"},{\"kind\":\"calls\",\"target\":\"t" +
            std::to_string(i % 7) + "\"}]}\n";
  }
  Store s;
  ASSERT_TRUE(Read(s, text).ok());
  const std::vector<Fact> all = s.All();
  ASSERT_EQ(all.size(), 2101u);
  EXPECT_EQ(all[0].Rels(), (RelationList{{"", ""}, {"calls", ""}, {"calls", "b"}}));
  // Fact 0 is "a", so entry i is n(i - 1) and its second target is t((i - 1) % 7).
  for (size_t i = 1; i < all.size(); ++i) {
    ASSERT_EQ(all[i].Rels(), (RelationList{{"calls", "a"}, {"calls", "t" + std::to_string((i - 1) % 7)}}))
        << i;
  }
  // Entries 1 and 8 are n0 and n7, which both call t0. The next check takes entries 5 and 2000,
  // whose shared target "a" is also the name of the first fact.
  EXPECT_TRUE(all[1].Rels()[1].target.shares_with(all[8].Rels()[1].target));
  EXPECT_TRUE(all[5].Rels()[0].target.shares_with(all[2000].Rels()[0].target));
}

TEST(FactsJsonl, LinesOfTenMebibytesAreRefused) {
  const size_t limit = 10 << 20;
  // A line of limit - 1 bytes and its line feed fill the buffer exactly.
  auto line_of = [](size_t len) {
    const std::string head = "{\"kind\":\"k\",\"name\":\"";
    return head + std::string(len - head.size() - 2, 'x') + "\"}";
  };
  const std::string small = "{\"kind\":\"k\",\"name\":\"first\"}\n";
  for (size_t threads : {size_t{1}, size_t{3}}) {
    // A window of lines grows to hold the line, its bytes observed as read.
    Store s;
    // Short lines on both sides show that facts before the long line are kept and that reading
    // carries on after it.
    const std::string text = small + line_of(limit - 1) + "\n" + small;
    TrickleSource src(text, 1 << 20);
    std::string observed;
    ASSERT_TRUE(s.ReadJSONL(src, threads, [&](std::string_view bytes) { observed += bytes; }).ok());
    EXPECT_EQ(s.Count(), 3u);
    EXPECT_TRUE(observed == text);
  }
  {
    Store s;
    // One byte longer than the line accepted above, which puts the limit at 10485760 bytes without
    // the line feed. The first fact stays in the store.
    auto st = Read(s, small + line_of(limit) + "\n");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message(), "fact line too long (10485760 bytes or more)");
    EXPECT_EQ(s.Count(), 1u);
  }
}

TEST(FactsJsonl, ReadErrorsEndTheReadKeepingEarlierFacts) {
  {
    // More lines than one batch of additions, then a bad one.
    std::string text;
    // Facts not yet handed to the store when the error appears must still be added, so all 2500
    // are expected, and nothing after the bad line.
    for (int i = 0; i < 2500; ++i) text += "{\"kind\":\"k\",\"name\":\"n" + std::to_string(i) + "\"}\n";
    Store s;
    ASSERT_FALSE(Read(s, text + "{\"kind\":1}\n{\"kind\":\"k\",\"name\":\"after\"}\n").ok());
    EXPECT_EQ(s.Count(), 2500u);
    EXPECT_TRUE(s.ByName("after").empty());
  }
  Store s;
  // The text breaks off inside the second line. The source's own error must come back, not a
  // decoding error for the half line, and the complete first line is kept.
  FailingSource src("{\"kind\":\"k\",\"name\":\"a\"}\n{\"kind\":\"k\",");
  auto st = s.ReadJSONL(src);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "read broke");
  EXPECT_EQ(s.Count(), 1u);
}

TEST(FactsJsonl, ScanHandsFactsOverAndStopsAtTheFirstError) {
  const std::string text =
      "{\"kind\":\"k\",\"name\":\"a\"}\n{\"kind\":\"k\",\"name\":\"b\"}\n{\"kind\":\"k\",\"name\":\"c\"}\n";
  std::vector<std::string> names;
  base::StringSource src(text);
  // An error from the callback ends the scan and is returned unchanged. The name b is recorded
  // before the callback fails, and c is never handed over.
  auto st = ScanJSONL(src, [&](Fact f) -> base::Status {
    names.push_back(f.name.str());
    if (f.name == "b") return base::Error("enough");
    return {};
  });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "enough");
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  base::StringSource bad("{\"kind\":\"k\",\"name\":\"a\"}\n{\"line\":\"x\"}\n");
  names.clear();
  st = ScanJSONL(bad, [&](Fact f) -> base::Status {
    names.push_back(f.name.str());
    return {};
  });
  ASSERT_FALSE(st.ok());
  // The scan returns the bare decoding error; the "decoding fact: " prefix seen in the store's
  // read errors is not there.
  EXPECT_EQ(st.error().message(), "json: cannot unmarshal string into field line of type integer");
  EXPECT_EQ(names, (std::vector<std::string>{"a"}));
}

TEST(FactsJsonl, FilesRoundTripAndNameThePathInErrors) {
  const base::TempTree tmp("facts-jsonl");
  const std::string dir = tmp.path();
  Store s;
  s.Add(Example());
  const std::string path = dir + "/facts.jsonl";
  ASSERT_TRUE(s.WriteJSONLFile(path).ok());
  Store back;
  ASSERT_TRUE(back.ReadJSONLFile(path).ok());
  EXPECT_EQ(Jsonl(back), Jsonl(s));

  // The directory "no" does not exist and the writer does not create it, so both calls fail on
  // open. Each message starts with the action and the path, and the read error also keeps its
  // NotFound kind for callers that treat a missing file separately.
  const std::string missing = dir + "/no/facts.jsonl";
  auto w = s.WriteJSONLFile(missing);
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().message(), "creating " + missing + ": open " + missing + ": no such file or directory");
  auto r = back.ReadJSONLFile(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "opening " + missing + ": open " + missing + ": no such file or directory");
  EXPECT_TRUE(r.error().is(base::ErrorKind::NotFound));
}

// No list and an empty list are different values and stay apart in the text.
TEST(FactsInsights, AbsentAndEmptyLists) {
  Store s;
  EXPECT_EQ(*s.MarshalInsights(std::nullopt), "null");
  EXPECT_EQ(*s.MarshalInsights(std::vector<Insight>{}), "[]");
}

TEST(FactsInsights, IndentedWithEvidenceIds) {
  Store s;
  s.Add(Example());
  // Two facts share the name twin but differ in kind and file, so the name alone cannot settle on
  // one identity.
  s.Add({MakeFact("symbol", "twin", "a.ts"), MakeFact("module", "twin", "b.ts")});
  Insight full;
  full.title = "Hot spot";
  full.source = "complexity";
  full.description = "d";
  full.confidence = 0.5;
  // Four kinds of evidence: a symbol with one match, a fact name narrowed to the module by its
  // file, the ambiguous name alone, and one without a name. Only the first two get a fact_id.
  Evidence by_symbol;
  by_symbol.symbol = "app.main";
  by_symbol.line = 3;
  Evidence by_fact_in_file;
  by_fact_in_file.fact = "twin";
  by_fact_in_file.file = "b.ts";
  Evidence ambiguous;
  ambiguous.symbol = "twin";
  Evidence nameless;
  nameless.detail = "no name";
  full.evidence = std::vector<Evidence>{by_symbol, by_fact_in_file, ambiguous, nameless};
  full.actions = {"split it"};
  full.informational = true;
  full.metrics.set("n", Value(2));
  // Leaves most fields unset to show which ones are written regardless: description, confidence
  // and evidence appear, while source, actions, informational and metrics are left out.
  Insight bare;
  bare.title = "Bare";
  bare.confidence = 1;
  // Differs from bare only in having an evidence list without entries, which must be written as []
  // and not as null.
  Insight empty_evidence = bare;
  empty_evidence.evidence = std::vector<Evidence>{};

  auto text = s.MarshalInsights(std::vector<Insight>{full, bare, empty_evidence});
  ASSERT_TRUE(text.ok());
  // The raw string is closed and reopened around the module's id, which is computed; the other id
  // is the literal that the line tests expect for app.main.
  EXPECT_EQ(*text, R"([
  {
    "title": "Hot spot",
    "source": "complexity",
    "description": "d",
    "confidence": 0.5,
    "evidence": [
      {
        "symbol": "app.main",
        "line": 3,
        "fact_id": "f58cce6e2910f6606a89c887dda71a9b"
      },
      {
        "file": "b.ts",
        "fact": "twin",
        "fact_id": ")" + FactID("", "module", "twin", "b.ts") + R"("
      },
      {
        "symbol": "twin"
      },
      {
        "detail": "no name"
      }
    ],
    "suggested_actions": [
      "split it"
    ],
    "informational": true,
    "metrics": {
      "n": 2
    }
  },
  {
    "title": "Bare",
    "description": "",
    "confidence": 1,
    "evidence": null
  },
  {
    "title": "Bare",
    "description": "",
    "confidence": 1,
    "evidence": []
  }
])");

  // Read back, the insights are the ones written (fact ids are only written).
  auto back = ParseInsights(*text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  // The result holds an optional list, since the text "null" parses without an error but gives no
  // list. That is why the checks below dereference twice.
  ASSERT_TRUE(back->has_value());
  ASSERT_EQ((*back)->size(), 3u);
  EXPECT_EQ((**back)[0].title, "Hot spot");
  EXPECT_EQ((**back)[0].evidence, full.evidence);
  EXPECT_EQ((**back)[0].actions, full.actions);
  EXPECT_TRUE((**back)[0].informational);
  EXPECT_FALSE((**back)[1].evidence.has_value());
  EXPECT_TRUE((**back)[2].evidence.has_value() && (**back)[2].evidence->empty());
  EXPECT_FALSE(ParseInsights("null")->has_value());
  // An object is no list of insights, so it is an error, unlike "null" above.
  EXPECT_FALSE(ParseInsights("{}").ok());
}

TEST(FactsInsights, UnencodableValueGivesTheWritersError) {
  Store s;
  Insight in;
  // JSON has no infinity either. The message has no prefix naming the insight, unlike the one for
  // a fact that cannot be encoded.
  in.confidence = INFINITY;
  auto text = s.MarshalInsights(std::vector<Insight>{in});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().message(), "json: unsupported value: +Inf");
}

}  // namespace
}  // namespace tarvo::facts
