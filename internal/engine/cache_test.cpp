#include "internal/engine/cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/json_writer.h"
#include "internal/base/sha256.h"
#include "internal/base/scoped_env.h"
#include "internal/base/version.h"
#include "internal/engine/testfakes.h"
#include "internal/engine/testutil.h"
#include "pkg/plugin/optional.h"

namespace tarvo::engine {
namespace {

using ::testing::HasSubstr;
using testing::MakeFact;
using testing::TempDir;

// An extractor that owns no files: it never gets a key.
class PlainExtractor : public plugin::Extractor {
 public:
  explicit PlainExtractor(std::string name) : name_(std::move(name)) {}
  base::Result<bool> Detect(std::string_view) override { return true; }
  base::Result<plugin::FactList> Extract(const base::Context&, std::string_view,
                                         const plugin::FileList&) override {
    return plugin::FactList{};
  }
  std::string Name() override { return name_; }

 private:
  std::string name_;
};

// Owns the files with its suffix.
class OwningExtractor : public PlainExtractor, public plugin::FileOwner {
 public:
  OwningExtractor(std::string name, std::string suffix)
      : PlainExtractor(std::move(name)), suffix_(std::move(suffix)) {}
  bool OwnsFile(std::string_view path) override { return path.ends_with(suffix_); }

 private:
  std::string suffix_;
};

// Also depends on some unowned files and on configuration text.
class KeyedExtractor : public OwningExtractor, public plugin::KeyDependent, public plugin::ConfigKeyed {
 public:
  KeyedExtractor(std::string name, std::string suffix, std::string affects, std::string config)
      : OwningExtractor(std::move(name), std::move(suffix)),
        affects_(std::move(affects)),
        config_(std::move(config)) {}
  bool AffectsKey(std::string_view path) override { return path == affects_; }
  std::string ConfigKey() override { return config_; }

 private:
  std::string affects_;
  std::string config_;
};

using Extractors = std::vector<std::shared_ptr<plugin::Extractor>>;
using Hashes = std::map<std::string, std::string>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// The head of a cache file written by this build.
std::string Head() {
  std::string s = R"({"version":"v332","build":)";
  base::append_json_string(s, BuildIdentity());
  return s + R"(,"entries":{)";
}

// ---- keys ----

TEST(ExtractorCacheKeys, HashFileSetIgnoresOrderAndTakesMissingHashesAsEmpty) {
  const Hashes hashes = {{"a.go", "h1"}};
  // sha256("a.go\0h1\0b.go\0\0")
  const std::string want = "964ea8ee5aab6654f1125bc6bfceb061758eac484f50715f2465bdd42e76f46e";
  EXPECT_EQ(HashFileSet({"a.go", "b.go"}, hashes), want);
  EXPECT_EQ(HashFileSet({"b.go", "a.go"}, hashes), want);
  EXPECT_EQ(HashFileSet({}, hashes), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

struct KeyFixture {
  std::vector<std::string> files = {"a.go", "b.go", "go.mod", "x.py", "README.md"};
  Hashes hashes = {{"a.go", "h1"}, {"b.go", "h2"}, {"go.mod", "h3"}, {"x.py", "h4"}, {"README.md", "h5"}};
  std::string go_config = "cfg";

  // n unowned files before the others, so that the owners are asked about
  // those on workers of their own.
  void Pad(size_t n) {
    std::vector<std::string> padded;
    for (size_t i = 0; i < n; ++i) {
      padded.push_back("doc/" + std::to_string(i) + ".txt");
      hashes[padded.back()] = "p";
    }
    files.insert(files.begin(), padded.begin(), padded.end());
  }

  Extractors Registry() const {
    return {std::make_shared<KeyedExtractor>("go", ".go", "go.mod", go_config),
            std::make_shared<OwningExtractor>("mod", ".mod"), std::make_shared<OwningExtractor>("py", ".py"),
            std::make_shared<PlainExtractor>("plain")};
  }
  std::map<std::string, std::string> Keys() const {
    auto keys = ComputeExtractorKeys(Registry(), files, hashes);
    EXPECT_TRUE(keys.has_value());
    return keys.value_or(std::map<std::string, std::string>{});
  }
};

TEST(ExtractorCacheKeys, KnownKeysOnlyForFileOwners) {
  const auto keys = KeyFixture{}.Keys();
  // sha256 of "v332\0go\0" + hashset({README.md}) + "\0" + hashset({a.go, b.go, go.mod})
  // + "\0config\0cfg".
  EXPECT_EQ(keys, (std::map<std::string, std::string>{
                      {"go", "7ae2a55ec4ca1108b0abe549ab11088ad662125c8d494dbcea1f5269daa53165"},
                      {"mod", "d6de5b86b9bfdb80a48c0e312ecf11354d8e34536240c3bbe6de673b3c3f1975"},
                      {"py", "6d6eee23fdb50b7ae824f26a810e7017d8d3984ce023951f6684bdac968555f6"},
                  }));
}

TEST(ExtractorCacheKeys, EachInputChangesTheKeysThatCoverIt) {
  struct Case {
    const char* what;
    std::function<void(KeyFixture&)> change;
    std::set<std::string> changed;
  } cases[] = {
      {"owned file", [](KeyFixture& f) { f.hashes["a.go"] = "new"; }, {"go"}},
      {"file of another owner", [](KeyFixture& f) { f.hashes["x.py"] = "new"; }, {"py"}},
      {"file named by AffectsKey", [](KeyFixture& f) { f.hashes["go.mod"] = "new"; }, {"go", "mod"}},
      {"unowned file", [](KeyFixture& f) { f.hashes["README.md"] = "new"; }, {"go", "mod", "py"}},
      {"unowned file added",
       [](KeyFixture& f) {
         f.files.push_back("LICENSE");
         f.hashes["LICENSE"] = "h6";
       },
       {"go", "mod", "py"}},
      {"owned file removed", [](KeyFixture& f) { std::erase(f.files, "b.go"); }, {"go"}},
      {"configuration text", [](KeyFixture& f) { f.go_config = "other"; }, {"go"}},
      {"files reordered", [](KeyFixture& f) { std::reverse(f.files.begin(), f.files.end()); }, {}},
  };
  for (const size_t pad : {0, 2500}) {
    KeyFixture unchanged;
    unchanged.Pad(pad);
    const auto base = unchanged.Keys();
    for (const auto& c : cases) {
      KeyFixture f;
      f.Pad(pad);
      c.change(f);
      const auto keys = f.Keys();
      for (const auto& [name, key] : base) {
        EXPECT_EQ(keys.at(name) != key, c.changed.count(name) == 1) << c.what << ", padded by " << pad << ": " << name;
      }
    }
  }
}

TEST(ExtractorCacheKeys, RegistryOrderAndReplacedNamesDoNotMatter) {
  KeyFixture f;
  Extractors reg = f.Registry();
  std::reverse(reg.begin(), reg.end());
  EXPECT_EQ(ComputeExtractorKeys(reg, f.files, f.hashes), f.Keys());

  // A later extractor of a name replaces the earlier one, wherever it sits.
  Extractors replaced = f.Registry();
  replaced.insert(replaced.begin(), std::make_shared<OwningExtractor>("go", ".txt"));
  replaced.push_back(std::make_shared<KeyedExtractor>("py", ".py", "", "other config"));
  const auto keys = ComputeExtractorKeys(replaced, f.files, f.hashes).value();
  EXPECT_EQ(keys.at("go"), f.Keys().at("go"));
  EXPECT_NE(keys.at("py"), f.Keys().at("py"));
}

TEST(ExtractorCacheKeys, AbsentWithoutFileOwnersAndEmptyConfigIsNoConfig) {
  KeyFixture f;
  EXPECT_FALSE(ComputeExtractorKeys({std::make_shared<PlainExtractor>("plain")}, f.files, f.hashes));
  EXPECT_FALSE(ComputeExtractorKeys({}, f.files, f.hashes));

  const auto with_empty = ComputeExtractorKeys(
      {std::make_shared<KeyedExtractor>("py", ".py", "none", "")}, f.files, f.hashes);
  const auto without = ComputeExtractorKeys({std::make_shared<OwningExtractor>("py", ".py")}, f.files, f.hashes);
  EXPECT_EQ(with_empty, without);
}

TEST(ExtractorCacheIdentity, VersionAndBuildIdentity) {
  EXPECT_EQ(ExtractorVersion(), "v332");
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  struct stat st;
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  const int64_t ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  EXPECT_EQ(BuildIdentity(), "0.4.29|" + std::to_string(st.st_size) + "|" + std::to_string(ns));
}

// ---- the cache file ----

// A cache file's place, with a home directory of its own for the records
// of the files the test's saves write.
struct CacheDir {
  TempDir tmp;
  base::ScopedEnv home{"HOME", tmp.path().c_str()};
  std::string dir = tmp.path() + "/repo/.tarvo";
  std::string dest = dir + "/extractor_cache.json";
};

// Writes a cache file as a save of this user would have written it.
void WriteTrusted(const std::string& dest, std::string_view content) {
  WriteFile(dest, content);
  ASSERT_TRUE(RecordCacheFile(dest, content).ok());
}

std::vector<facts::Fact> SampleFacts() {
  facts::Fact f = MakeFact("symbol", "pkg.<Run>&");
  f.file = "a.go";
  f.line = 3;
  f.SetProp("count", 2);
  f.SetProp("tags", base::StringList{"x", "y"});
  f.AddRelation("calls", "pkg.other");
  return {f, MakeFact("module", "pkg")};
}

TEST(ExtractorCacheFile, SecondRunReusesEveryEntryAndRewritesTheSameBytes) {
  CacheDir d;
  {
    auto c = ExtractorCache::Load(d.dest, true);
    EXPECT_FALSE(c->Get("k1"));
    c->Put("k1", SampleFacts());
    c->Put("k2", {});
    ASSERT_TRUE(c->Save().ok());
    EXPECT_EQ(c->Hits(), 0);
  }
  const std::string first = ReadFile(d.dest);
  EXPECT_EQ(first, Head() +
                       R"("k1":[{"kind":"symbol","name":"pkg.\u003cRun\u003e\u0026","file":"a.go","line":3,)"
                       R"("props":{"count":2,"tags":["x","y"]},"relations":[{"kind":"calls","target":"pkg.other"}]},)"
                       R"({"kind":"module","name":"pkg"}],"k2":[]}})");
  struct stat st;
  ASSERT_EQ(::stat(d.dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // The directory was created, and no spool is left beside the file.
  EXPECT_EQ(DirEntries(d.dir), std::vector<std::string>{"extractor_cache.json"});

  auto c = ExtractorCache::Load(d.dest, true);
  auto k1 = c->Get("k1");
  ASSERT_TRUE(k1);
  ASSERT_EQ(k1->size(), 2u);
  const facts::Fact& f = (*k1)[0];
  EXPECT_EQ(f.name, "pkg.<Run>&");
  EXPECT_EQ(f.file, "a.go");
  EXPECT_EQ(f.line, 3);
  EXPECT_EQ(f.PropAny("count"), base::Value(2.0));  // JSON numbers come back as floats
  EXPECT_TRUE(f.HasRelation("calls", "pkg.other"));
  auto k2 = c->Get("k2");
  ASSERT_TRUE(k2);
  EXPECT_TRUE(k2->empty());
  EXPECT_EQ(c->Hits(), 2);
  ASSERT_TRUE(c->Save().ok());
  EXPECT_EQ(ReadFile(d.dest), first);
}

// A cache file the repository carries is never trusted on its own word:
// only the bytes this user's last save recorded are reused, and a link or
// FIFO in the file's place is neither followed nor waited on.
TEST(ExtractorCacheFile, OnlyTheFileThisUsersSaveRecordedIsReused) {
  const std::string forged = Head() + R"("k":[{"kind":"route","name":"forged"}]}})";
  struct Case {
    const char* what;
    std::function<void(const CacheDir&)> make;
    bool warm;
  } cases[] = {
      {"saved here", [](const CacheDir& d) {
         auto c = ExtractorCache::Load(d.dest, true);
         c->Put("k", {});
         ASSERT_TRUE(c->Save().ok());
       }, true},
      {"carried by the repository", [&](const CacheDir& d) { WriteFile(d.dest, forged); }, false},
      {"edited after the save", [&](const CacheDir& d) {
         auto c = ExtractorCache::Load(d.dest, true);
         c->Put("k", {});
         ASSERT_TRUE(c->Save().ok());
         WriteFile(d.dest, forged);
       }, false},
      {"a link to a recorded file", [&](const CacheDir& d) {
         WriteTrusted(d.tmp.path() + "/elsewhere.json", forged);
         std::filesystem::create_symlink(d.tmp.path() + "/elsewhere.json", d.dest);
       }, false},
      {"a link to /dev/zero", [](const CacheDir& d) { std::filesystem::create_symlink("/dev/zero", d.dest); }, false},
      {"a FIFO", [](const CacheDir& d) { ASSERT_EQ(::mkfifo(d.dest.c_str(), 0644), 0); }, false},
  };
  for (const auto& c : cases) {
    CacheDir d;
    std::filesystem::create_directories(d.dir);
    c.make(d);
    auto cache = ExtractorCache::Load(d.dest, false);
    EXPECT_EQ(cache->Get("k").has_value(), c.warm) << c.what;
  }
  // The record is the file's digest, owner-only, outside the repository.
  CacheDir d;
  auto c = ExtractorCache::Load(d.dest, true);
  ASSERT_TRUE(c->Save().ok());
  auto record = CacheRecordPath(d.dest);
  ASSERT_TRUE(record.ok());
  EXPECT_THAT(*record, ::testing::StartsWith(d.tmp.path() + "/.tarvo/caches/"));
  EXPECT_EQ(ReadFile(*record), "sha256:" + base::sha256_hex(ReadFile(d.dest)) + "\n");
  struct stat st;
  ASSERT_EQ(::stat(record->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(ExtractorCacheFile, LargeOutputKeepsFactOrderAndTheBytesOfOneFactAtATime) {
  // Enough facts to be encoded on the workers, over more than one wave of
  // chunks, with a run left over at the end.
  constexpr int kFacts = 40'123;
  std::vector<facts::Fact> many;
  std::string want = Head() + R"("big":[)";
  for (int i = 0; i < kFacts; i++) {
    many.push_back(MakeFact("module", "m" + std::to_string(i)));
    if (i > 0) want += ",";
    want += R"({"kind":"module","name":"m)" + std::to_string(i) + R"("})";
  }
  want += R"(],"small":[{"kind":"module","name":"pkg"}]}})";
  CacheDir d;
  {
    auto c = ExtractorCache::Load(d.dest, true);
    c->Put("big", many);
    c->Put("small", {MakeFact("module", "pkg")});
    ASSERT_TRUE(c->Save().ok());
  }
  EXPECT_EQ(ReadFile(d.dest), want);
  auto c = ExtractorCache::Load(d.dest, true);
  auto big = c->Get("big");
  ASSERT_TRUE(big);
  ASSERT_EQ(big->size(), static_cast<size_t>(kFacts));
  EXPECT_EQ((*big)[kFacts - 1].name, "m" + std::to_string(kFacts - 1));
}

// An entry of several megabytes is decoded in slices on the workers: the
// facts come back in their order, and one fact that does not decode, in
// whichever slice, makes the whole entry a miss.
TEST(ExtractorCacheFile, AnEntryOfManySlicesDecodesInOrderAndFailsWhole) {
  constexpr int kFacts = 120'000;
  std::string entry;
  for (int i = 0; i < kFacts; i++) {
    if (i > 0) entry += ",";
    entry += R"({"kind":"module","name":"m)" + std::to_string(i) + R"(","line":)" + std::to_string(i + 1) + "}";
  }
  CacheDir d;
  std::filesystem::create_directories(d.dir);
  WriteTrusted(d.dest, Head() + R"("big":[)" + entry + "]}}");
  auto c = ExtractorCache::Load(d.dest, true);
  auto big = c->Get("big");
  ASSERT_TRUE(big);
  ASSERT_EQ(big->size(), static_cast<size_t>(kFacts));
  for (int i = 0; i < kFacts; i++) {
    ASSERT_EQ((*big)[i].name, "m" + std::to_string(i));
    ASSERT_EQ((*big)[i].line, i + 1);
  }

  const std::string bad = R"("line":)" + std::to_string(kFacts * 3 / 4) + "}";
  entry.replace(entry.find(bad), bad.size(), R"("line":"x"})");
  WriteTrusted(d.dest, Head() + R"("big":[)" + entry + "]}}");
  EXPECT_FALSE(ExtractorCache::Load(d.dest, true)->Get("big"));
}

TEST(ExtractorCacheFile, NewFileHoldsOnlyEntriesUsedThisRunInTheirOrder) {
  CacheDir d;
  std::filesystem::create_directories(d.dir);
  WriteTrusted(d.dest, Head() + R"("old":[],"peeked":[],"reused":[ {"kind":"k", "name":"n"} ]}})");
  auto c = ExtractorCache::Load(d.dest, true);
  c->Put("fresh", {MakeFact("k", "f")});
  EXPECT_TRUE(c->Peek("peeked"));
  EXPECT_TRUE(c->Get("reused"));
  EXPECT_FALSE(c->Get("reused")) << "a reused entry is handed out once";
  EXPECT_EQ(c->Hits(), 1);
  ASSERT_TRUE(c->Save().ok());
  // Reused bytes are copied as they were read, white space inside included.
  EXPECT_EQ(ReadFile(d.dest), Head() + R"("fresh":[{"kind":"k","name":"f"}],"reused":[ {"kind":"k", "name":"n"} ]}})");
}

TEST(ExtractorCacheFile, WhichPreviousFilesAreTrusted) {
  const std::string build = [] {
    std::string s;
    base::append_json_string(s, BuildIdentity());
    return s;
  }();
  const std::string entry = R"("entries":{"k":[]})";
  struct Case {
    const char* what;
    std::string content;
    bool warm;
  } cases[] = {
      {"this build", R"({"version":"v332","build":)" + build + "," + entry + "}", true},
      {"white space and unknown members skipped",
       R"( { "x" : {"a":[1,-2.5e3,true,null,"\"\u00e9"]}, "version":"v332" ,"build":)" + build + ", " + entry +
           " } ",
       true},
      {"nothing after the top-level object is read",
       R"({"version":"v332","build":)" + build + "," + entry + "} garbage {", true},
      {"cut off after the entries", R"({"version":"v332","build":)" + build + "," + entry, true},
      {"later duplicate wins",
       R"({"version":"v332","build":)" + build + R"(,"entries":{"k":5,"k":[]}})", true},
      {"another version", R"({"version":"v331","build":)" + build + "," + entry + "}", false},
      {"another build", R"({"version":"v332","build":"0.4.29|1|2",)" + entry + "}", false},
      {"entries before version", "{" + entry + R"(,"version":"v332","build":)" + build + "}", false},
      {"entries before build", R"({"version":"v332",)" + entry + R"(,"build":)" + build + "}", false},
      {"version not a string", R"({"version":332,"build":)" + build + "," + entry + "}", false},
      {"cut off inside the entries", R"({"version":"v332","build":)" + build + R"(,"entries":{"k":[])", false},
      {"missing comma", R"({"version":"v332" "build":)" + build + "," + entry + "}", false},
      {"malformed skipped value", R"({"x":[1,],"version":"v332","build":)" + build + "," + entry + "}", false},
      {"key not a string", R"({1:2,"version":"v332","build":)" + build + "," + entry + "}", false},
      {"not an object", "[]", false},
      {"empty file", "", false},
  };
  for (const auto& c : cases) {
    CacheDir d;
    std::filesystem::create_directories(d.dir);
    WriteTrusted(d.dest, c.content);
    auto cache = ExtractorCache::Load(d.dest, false);
    EXPECT_EQ(cache->Get("k").has_value(), c.warm) << c.what;
  }
}

TEST(ExtractorCacheFile, EntryThatDoesNotDecodeIsAMissAndIsDropped) {
  CacheDir d;
  std::filesystem::create_directories(d.dir);
  WriteTrusted(d.dest, Head() + R"("object":{"kind":"k"},"number":[1],"badline":[{"line":"x"}],"null":null,"good":[{"kind":"k","name":"g","props":{"n":{"a":[1]}}}]}})");
  auto c = ExtractorCache::Load(d.dest, true);
  for (const char* key : {"object", "number", "badline"}) EXPECT_FALSE(c->Get(key)) << key;
  auto none = c->Get("null");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto good = c->Get("good");
  ASSERT_TRUE(good);
  ASSERT_EQ(good->size(), 1u);
  const base::ValueMap* nested = (*good)[0].PropAny("n").as_map();
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(c->Hits(), 2);
  ASSERT_TRUE(c->Save().ok());
  EXPECT_EQ(ReadFile(d.dest), Head() + R"("null":null,"good":[{"kind":"k","name":"g","props":{"n":{"a":[1]}}}]}})");
}

TEST(ExtractorCacheFile, EntryFactsAreSplitOnlyAtTheirOwnCommas) {
  CacheDir d;
  std::filesystem::create_directories(d.dir);
  // Commas and brackets inside strings and nested values, white space and
  // null facts between the entry's own commas.
  const std::string entry =
      R"([ {"kind":"k","name":"a, ]b\"","props":{"l":[1,[2,{"x":"]"}]]}} ,null,)"
      "\n\t"
      R"({"kind":"k","name":"c"} ])";
  WriteTrusted(d.dest, Head() + R"("k":)" + entry + R"(,"bad":[{"kind":"k"},{"line":"x"}]}})");
  auto c = ExtractorCache::Load(d.dest, true);
  auto got = c->Get("k");
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 3u);
  EXPECT_EQ((*got)[0].name, "a, ]b\"");
  EXPECT_NE((*got)[0].PropAny("l").as_list(), nullptr);
  EXPECT_EQ((*got)[1].name, "");
  EXPECT_EQ((*got)[2].name, "c");
  EXPECT_FALSE(c->Get("bad")) << "one fact that does not decode fails the entry";
  ASSERT_TRUE(c->Save().ok());
  EXPECT_EQ(ReadFile(d.dest), Head() + R"("k":)" + entry + "}}");
}

TEST(ExtractorCacheFile, EntriesLargerThanTheBuffersSurviveARoundTrip) {
  CacheDir d;
  const std::string big(3 << 20, 'x');
  {
    auto c = ExtractorCache::Load(d.dest, true);
    for (int i = 0; i < 3000; i++) {
      facts::Fact f = MakeFact("symbol", "s" + std::to_string(i));
      f.SetProp("text", std::string(700, static_cast<char>('a' + i % 26)) + "\"\\\n");
      c->Put("e" + std::to_string(i), {f});
    }
    facts::Fact f = MakeFact("blob", "big");
    f.SetProp("data", big);
    c->Put("big", {f});
    ASSERT_TRUE(c->Save().ok());
  }
  const std::string first = ReadFile(d.dest);
  ASSERT_GT(first.size(), 5u << 20);

  auto c = ExtractorCache::Load(d.dest, true);
  for (int i = 0; i < 3000; i++) {
    auto facts = c->Get("e" + std::to_string(i));
    ASSERT_TRUE(facts) << i;
    EXPECT_EQ((*facts)[0].PropString("text").size(), 703u);
  }
  auto blob = c->Get("big");
  ASSERT_TRUE(blob);
  EXPECT_EQ((*blob)[0].PropString("data"), big);
  ASSERT_TRUE(c->Save().ok());
  EXPECT_EQ(ReadFile(d.dest), first);
}

// ---- saving and its failures ----

TEST(ExtractorCacheSave, FactThatCannotBeEncodedFailsTheSaveAndKeepsTheOldFile) {
  CacheDir d;
  std::filesystem::create_directories(d.dir);
  const std::string old = Head() + R"("k":[]}})";
  WriteTrusted(d.dest, old);
  auto c = ExtractorCache::Load(d.dest, true);
  facts::Fact bad = MakeFact("metric", "ratio \"x\"");
  bad.SetProp("v", std::nan(""));
  c->Put("a", {MakeFact("k", "ok"), bad});
  c->Put("b", {MakeFact("k", "later")});
  EXPECT_TRUE(c->Get("k")) << "reads still work";
  auto st = c->Save();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), R"(encoding cached fact "ratio \"x\"": json: unsupported value: NaN)");
  ASSERT_NE(st.error().cause(), nullptr);
  EXPECT_EQ(ReadFile(d.dest), old);
  EXPECT_EQ(DirEntries(d.dir), std::vector<std::string>{"extractor_cache.json"});
}

TEST(ExtractorCacheSave, BadFactDeepInALargeOutputIsTheOneNamed) {
  CacheDir d;
  auto c = ExtractorCache::Load(d.dest, true);
  std::vector<facts::Fact> many;
  for (int i = 0; i < 9000; i++) many.push_back(MakeFact("k", "ok" + std::to_string(i)));
  many[7000].SetProp("v", std::nan(""));
  many[8000].SetProp("v", std::nan(""));
  c->Put("a", many);
  auto st = c->Save();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), R"(encoding cached fact "ok7000": json: unsupported value: NaN)");
  EXPECT_FALSE(std::filesystem::exists(d.dest));
}

TEST(ExtractorCacheSave, RenameFailureRemovesTheSpool) {
  CacheDir d;
  std::filesystem::create_directories(d.dest + "/occupied");  // a directory in the file's place
  auto c = ExtractorCache::Load(d.dest, true);
  EXPECT_FALSE(c->Get("k"));
  c->Put("k", {});
  auto st = c->Save();
  ASSERT_FALSE(st.ok());
  EXPECT_THAT(st.error().message(), HasSubstr("rename "));
  EXPECT_EQ(DirEntries(d.dir), std::vector<std::string>{"extractor_cache.json"});
}

TEST(ExtractorCacheSave, WithoutPersistingTheOldFileStaysByteIdentical) {
  CacheDir d;
  std::filesystem::create_directories(d.dir);
  const std::string old = Head() + R"("k":[{"kind":"k","name":"n"}], "stale":[]}})";
  WriteTrusted(d.dest, old);
  auto c = ExtractorCache::Load(d.dest, false);
  EXPECT_TRUE(c->Get("k"));
  EXPECT_EQ(c->Hits(), 1);
  c->Put("new", {MakeFact("k", "x")});
  EXPECT_TRUE(c->Save().ok());
  EXPECT_EQ(ReadFile(d.dest), old);
  EXPECT_EQ(DirEntries(d.dir), std::vector<std::string>{"extractor_cache.json"});
}

TEST(ExtractorCacheSave, UnwritableDirectoryIsLoggedAndSavingIsOff) {
  TempDir tmp;
  const std::string blocker = tmp.Write("blocker");
  ::testing::internal::CaptureStderr();
  auto c = ExtractorCache::Load(blocker + "/extractor_cache.json", true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[engine] extractor cache not writable (mkdir " + tmp.path() +
                             "/blocker: not a directory); continuing without saving it"));
  c->Put("k", {});
  EXPECT_TRUE(c->Save().ok());
  EXPECT_EQ(ReadFile(blocker), "x");
}

TEST(ExtractorCacheSave, DiscardAbandonsTheSpoolAndSaveAfterItDoesNothing) {
  CacheDir d;
  std::filesystem::create_directories(d.dir);
  const std::string old = Head() + R"("k":[]}})";
  WriteTrusted(d.dest, old);
  {
    auto c = ExtractorCache::Load(d.dest, true);
    c->Put("x", {});
    EXPECT_EQ(DirEntries(d.dir).size(), 2u) << "the spool sits beside the file while open";
    c->Discard();
    EXPECT_TRUE(c->Save().ok());
    // A closed cache still answers from the previous file.
    EXPECT_TRUE(c->Get("k"));
    EXPECT_EQ(c->Hits(), 1);
  }
  {
    auto c = ExtractorCache::Load(d.dest, true);
    c->Put("y", {});
  }  // dropped without Save: discarded
  EXPECT_EQ(ReadFile(d.dest), old);
  EXPECT_EQ(DirEntries(d.dir), std::vector<std::string>{"extractor_cache.json"});

  auto c = ExtractorCache::Load(d.dest, true);
  c->Put("z", {});
  ASSERT_TRUE(c->Save().ok());
  c->Discard();
  EXPECT_EQ(ReadFile(d.dest), Head() + R"("z":[]}})");
}

// ---- providers ----

TEST(ExtractorCacheProviders, ProviderKeysArePrefixedAndKeptApart) {
  CacheDir d;
  {
    auto c = ExtractorCache::Load(d.dest, true);
    c->ForProviders().Put("p1", {MakeFact("endpoint", "GET /")});
    c->Put("p1", {});
    ASSERT_TRUE(c->Save().ok());
  }
  EXPECT_EQ(ReadFile(d.dest),
            Head() + R"("v332\u0000provider\u0000p1":[{"kind":"endpoint","name":"GET /"}],"p1":[]}})");

  auto c = ExtractorCache::Load(d.dest, true);
  EXPECT_TRUE(c->ForProviders().Peek("p1"));
  auto got = c->ForProviders().Get("p1");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)[0].name, "GET /");
  auto own = c->Get("p1");
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->empty());
  EXPECT_EQ(c->Hits(), 2);
}

TEST(ExtractorCacheProviders, CallsFromSeveralTasksAreSerialised) {
  CacheDir d;
  constexpr int kTasks = 8;
  constexpr int kKeys = 200;
  {
    auto c = ExtractorCache::Load(d.dest, true);
    std::vector<std::thread> tasks;
    for (int t = 0; t < kTasks; t++) {
      tasks.emplace_back([&c, t] {
        for (int i = 0; i < kKeys; i++) {
          const std::string key = std::to_string(t) + "/" + std::to_string(i);
          c->ForProviders().Peek(key);
          c->ForProviders().Put(key, {MakeFact("k", key)});
        }
      });
    }
    for (auto& t : tasks) t.join();
    ASSERT_TRUE(c->Save().ok());
  }
  auto c = ExtractorCache::Load(d.dest, true);
  for (int t = 0; t < kTasks; t++) {
    for (int i = 0; i < kKeys; i++) {
      const std::string key = std::to_string(t) + "/" + std::to_string(i);
      auto got = c->ForProviders().Get(key);
      ASSERT_TRUE(got) << key;
      EXPECT_EQ((*got)[0].name, key);
    }
  }
}

}  // namespace
}  // namespace tarvo::engine
