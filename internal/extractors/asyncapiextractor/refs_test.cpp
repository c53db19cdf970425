/*
 * Checks YAML and JSON decoding, the small value and path readers, reference following, and the
 * message information built on them. The decoder and reader tests work on texts held in memory.
 * The fixture adds a temporary tree with a repository folder, a file beside it and a link leading
 * out to that file, so that leaving the repository can be tried against a target that exists.
 * Resolver tests decode their main document from a text, hand it to a resolver under a path, and
 * let references load further files from the tree.
 */
#include "internal/extractors/asyncapiextractor/refs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "internal/base/sha256.h"
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/asyncapiextractor/decode.h"

namespace tarvo::asyncapiextractor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Decodes a text that the test takes to be valid. A refusal is reported with its message and gives
// an empty value, so a caller that goes on to read as_map() relies on the text being good.
base::Value refsDoc(std::string_view text) {
  auto v = DecodeDocument(text);
  EXPECT_TRUE(v.ok()) << v.error().message();
  return v.ok() ? *v : base::Value();
}

TEST(AsyncDecode, ScalarsFollowTheCoreSchemaAndKeysAreText) {
  const base::Value doc = refsDoc(
      "i: 3\nf: 3.0\nbig: 99999999999999999999\nb: true\ny: yes\nq: '3'\nn: ~\ne:\nnan: .nan\n200: ok\n"
      "t: !!str 4\n");
  // The map is borrowed from doc, which therefore has to outlive every use of m below.
  const base::ValueMap& m = *doc.as_map();
  EXPECT_EQ(*m.find("i")->as_int(), 3);
  EXPECT_EQ(*m.find("f")->as_float(), 3.0);
  // The number exceeds 64 bits (about 1e20), so it is expected as a float instead of a refusal or
  // a wrapped integer.
  EXPECT_NE(m.find("big")->as_float(), nullptr);
  EXPECT_EQ(*m.find("b")->as_bool(), true);
  EXPECT_EQ(m.find("y")->as_string()->view(), "yes");
  EXPECT_EQ(m.find("q")->as_string()->view(), "3");
  EXPECT_TRUE(m.find("n")->is_null());
  EXPECT_TRUE(m.find("e")->is_null());
  EXPECT_EQ(m.find("nan")->as_string()->view(), ".nan");
  EXPECT_EQ(m.find("200")->as_string()->view(), "ok");
  EXPECT_EQ(m.find("t")->as_string()->view(), "4");
  // JSON reads the same way.
  EXPECT_EQ(refsDoc(R"({"i": 3, "f": 3.0, "b": true, "200": "ok"})"), refsDoc("i: 3\nf: 3.0\nb: true\n200: ok\n"));
  // A flow mapping that is not JSON still reads as YAML.
  EXPECT_EQ(refsDoc("{i: 3, y: yes}"), refsDoc("i: 3\ny: 'yes'\n"));
  // An empty text is an empty mapping, not an error, although a list at the top is refused.
  EXPECT_TRUE(refsDoc("").as_map()->empty());
}

TEST(AsyncDecode, RefusesWhatIsNoMappingOrPastItsBounds) {
  // Ten lists of ten entries, each but the first made of aliases to the one before: a stands for
  // 10 texts, b for 100, and j for 10^10. A few hundred bytes thus have to be refused by counting
  // expanded values.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    bomb += std::string(1, c) + ": &" + c + " [";
    // The first alias goes without a comma; c - 1 is the letter before, so b's list repeats *a.
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + static_cast<char>(c - 1);
    bomb += "]\n";
  }
  std::string deep = "a: " + std::string(10000, '[') + std::string(10000, ']') + "\n";
  std::string nested = "a: " + std::string(300, '[') + std::string(300, ']') + "\n";
  struct Case {
    std::string text, want;
  };
  const Case cases[] = {
      {"a: 1\na: 2\n", "line 2: key \"a\" given twice"},
      {R"({"a": 1, "b": {"a": 2, "a": 3}})", "key \"a\" given twice"},
      {"? [x]\n: 1\n", "a key must be a text"},
      {"- a\n- b\n", "the document is not a mapping"},
      {bomb, "values (through aliases?)"},
      {nested, "nested more than 256 levels deep"},
      {deep, "line 1"},
      {"a: [\n", "line"},
  };
  for (const Case& c : cases) {
    auto got = DecodeDocument(c.text);
    // Stops at the first text wrongly accepted, since error() is read next.
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_THAT(got.error().message(), HasSubstr(c.want));
  }
}

TEST(AsyncRefs, ValueReadersAndPointers) {
  const base::Value doc = refsDoc("t: text\ni: 42\nf: 3.0\nh: 2.5\nb: true\nl: [1]\n");
  const base::ValueMap* m = doc.as_map();
  EXPECT_EQ(memberText(m, "t"), "text");
  EXPECT_EQ(memberText(m, "i"), "42");
  EXPECT_EQ(memberText(m, "f"), "3.0");
  EXPECT_EQ(memberText(m, "h"), "2.5");
  EXPECT_EQ(memberText(m, "b"), "");
  EXPECT_EQ(memberText(m, "l"), "");
  EXPECT_EQ(memberText(m, "missing"), "");

  // Order matters in unescaping: a~1b~01 becomes a/b~01 and then a/b~1. Replacing ~0 first would
  // make a~1b~1 and end as a/b/.
  EXPECT_EQ(refTail("#/components/messages/a~1b~01"), "a/b~1");
  EXPECT_EQ(refTail("no-slash"), "");

  // The key b~/c holds both characters that a pointer must escape, hence the segment b~0~1c.
  const base::Value tree = refsDoc("a:\n  b~/c: {v: 1}\n  l: [x]\n");
  auto hit = jsonPointer(tree, "/a/b~0~1c");
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(memberText((*hit)->as_map(), "v"), "1");
  // Compares addresses: an empty fragment gives the document itself, not an equal copy.
  EXPECT_EQ(*jsonPointer(tree, ""), &tree);
  EXPECT_EQ(jsonPointer(tree, "a").error().message(), "unsupported fragment \"a\"");
  // The list has an entry 0, but pointers go through mappings alone.
  EXPECT_EQ(jsonPointer(tree, "/a/l/0").error().message(), "pointer segment \"0\" is not an object");
  EXPECT_EQ(jsonPointer(tree, "/a/x").error().message(), "pointer segment \"x\" not found");

  // Going up is fine while the path ends inside: a/../b stays at the root's level, whereas
  // a/../../x climbs one above it.
  for (const char* in : {"a", "a/../b", "./x"}) EXPECT_TRUE(withinRoot(in)) << in;
  for (const char* out : {"..", "../x", "a/../../x", "/etc/x"}) EXPECT_FALSE(withinRoot(out)) << out;
}

// Gives each test its own repository below a temporary folder. The tree object is declared before
// dir_, which is initialised from its path.
class AsyncResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_ / "repo";
    Write("outside.yaml", "secret: {type: object}\n", dir_);
    // Writing outside.yaml has created just the folder around the repository, so the root must be
    // made before a link can be placed in it.
    fs::create_directories(root_);
    fs::create_symlink(dir_ / "outside.yaml", root_ / "link.yaml");
  }
  // Writes below the repository unless another folder is given, creating the folders on the way.
  void Write(const std::string& rel, const std::string& text, const fs::path& at = {}) {
    const fs::path p = (at.empty() ? root_ : at) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // The resolution of doc's top-level value under key, doc living at path.
  Resolved ResolveIn(refResolver& r, const base::Value& doc, std::string_view key, std::string_view path) {
    return r.resolve(doc.as_map()->find(key), path);
  }
  const base::TempTree tmp_{"asyncrefs"};
  const fs::path dir_ = tmp_.path();
  fs::path root_;
};

TEST_F(AsyncResolverTest, FollowsChainsAcrossFilesAndStopsAtTheRepository) {
  // References are relative to the file that holds them: from specs/a.yaml, b.yaml is
  // specs/b.yaml, and its schemas/c.yaml is specs/schemas/c.yaml.
  Write("specs/b.yaml", "hop: {$ref: 'schemas/c.yaml#/Thing'}\nlist: [{v: 1}]\n");
  Write("specs/schemas/c.yaml", "Thing: {type: object}\n");
  const base::Value doc = refsDoc(
      "chain: {$ref: 'b.yaml#/hop'}\n"
      "loopA: {$ref: '#/loopB'}\nloopB: {$ref: '#/loopA'}\n"
      "self: {$ref: '#/target'}\ntarget: {x: 1}\n"
      "parent: {$ref: '../../outside.yaml#/secret'}\n"
      "linked: {$ref: '../link.yaml#/secret'}\n"
      "listIndex: {$ref: 'b.yaml#/list/0'}\n"
      "remote: {$ref: 'https://example.com/s.yaml'}\n"
      "absolute: {$ref: '/etc/hosts'}\n"
      "missing: {$ref: 'none.yaml'}\n"
      "scalar: {$ref: '#/target/x'}\n"
      "plain: {y: 2}\n");
  refResolver r(root_.string(), "specs/a.yaml", doc);

  Resolved chain = ResolveIn(r, doc, "chain", "specs/a.yaml");
  ASSERT_NE(chain.map, nullptr);
  EXPECT_EQ(memberText(chain.map, "type"), "object");
  EXPECT_EQ(chain.file, "specs/schemas/c.yaml");
  EXPECT_EQ(chain.firstRef, "b.yaml#/hop");

  // No a.yaml is written to disk, so this passes only if the uncleaned path still leads to the
  // document given to the constructor.
  Resolved self = ResolveIn(r, doc, "self", "specs/./a.yaml");
  EXPECT_EQ(memberText(self.map, "x"), "1");
  EXPECT_EQ(self.file, "specs/a.yaml");

  // The link's target exists, but lies outside the repository.
  for (const char* key : {"loopA", "parent", "linked", "listIndex", "remote", "absolute", "missing"}) {
    // The refusals come at different stages: parent climbs above the root by its path alone,
    // linked looks fine until the file is opened, and listIndex loads its file but fails on the
    // pointer.
    Resolved none = ResolveIn(r, doc, key, "specs/a.yaml");
    EXPECT_EQ(none.map, nullptr) << key;
    EXPECT_EQ(none.file, "") << key;
    EXPECT_EQ(none.firstRef, "") << key;
  }
  // A reference to a value that is no mapping is followed, to nothing.
  Resolved scalar = ResolveIn(r, doc, "scalar", "specs/a.yaml");
  EXPECT_EQ(scalar.map, nullptr);
  EXPECT_EQ(scalar.firstRef, "#/target/x");
  // An empty firstRef together with a map means that nothing had to be followed, unlike the
  // failures above, which have no map.
  Resolved plain = ResolveIn(r, doc, "plain", "specs/a.yaml");
  EXPECT_EQ(memberText(plain.map, "y"), "2");
  EXPECT_EQ(plain.firstRef, "");
}

TEST_F(AsyncResolverTest, MessageInfoNamesDigestsAndAlternatives) {
  const base::Value doc = refsDoc(
      "components:\n"
      "  messages:\n"
      "    orders/v2:\n"
      "      contentType: application/json\n"
      "      schemaFormat: avro\n"
      "      payload: {type: object, b: 1, a: '<&>'}\n"
      "byRef: {$ref: '#/components/messages/orders~1v2'}\n"
      "inlineNoName: {payload: {type: object}}\n"
      "named: {name: N, payload: {a: '<&>', type: object, b: 1}}\n"
      "alternatives: {oneOf: [{$ref: '#/components/messages/orders~1v2'}, {name: Other}]}\n"
      "emptyPayload: {name: E, payload: {}}\n");
  refResolver r(root_.string(), "a.yaml", doc);
  auto info = [&](std::string_view key) { return messageInfoFor(doc.as_map()->find(key), "a.yaml", r); };

  messageInfo byRef = info("byRef");
  // The message has no name of its own, so the name is the unescaped tail of the reference,
  // orders~1v2.
  EXPECT_EQ(byRef.name, "orders/v2");
  EXPECT_EQ(byRef.contentType, "application/json");
  EXPECT_EQ(byRef.schemaFormat, "avro");
  EXPECT_EQ(byRef.schemaName, "a.yaml#/messages/orders/v2");
  // Canonical text: sorted keys, no blanks, <>& escaped.
  base::ValueMap want;
  want.set("a", base::Value("<&>"));
  want.set("b", base::Value(1));
  want.set("type", base::Value("object"));
  EXPECT_EQ(byRef.schemaDigest, schemaDigest(want));
  // The literal text pins the exact bytes hashed; comparing with schemaDigest alone would not
  // notice a change in the encoding.
  EXPECT_EQ(byRef.schemaDigest, base::sha256_hex(R"({"a":"\u003c\u0026\u003e","b":1,"type":"object"})"));

  messageInfo noName = info("inlineNoName");
  EXPECT_EQ(noName.name, "");
  EXPECT_EQ(noName.schemaName, "");
  // The payload is a filled mapping, yet without a name no digest is made.
  EXPECT_EQ(noName.schemaDigest, "");

  // Same entries in another order, so the digest must not depend on how the payload was written.
  EXPECT_EQ(info("named").schemaDigest, byRef.schemaDigest);

  // The first alternative wins, and the name comes from the reference inside it; Other is ignored.
  messageInfo alt = info("alternatives");
  EXPECT_EQ(alt.name, "orders/v2");
  EXPECT_EQ(alt.contentType, "application/json");
  EXPECT_EQ(alt.schemaDigest, byRef.schemaDigest);

  messageInfo empty = info("emptyPayload");
  EXPECT_EQ(empty.name, "E");
  EXPECT_EQ(empty.schemaDigest, "");
}

}  // namespace
}  // namespace tarvo::asyncapiextractor
