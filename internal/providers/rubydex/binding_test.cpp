#include "internal/providers/rubydex/binding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/providers/rubydex/testdata/standin/standin_control.h"

namespace tarvo::rubydex {
namespace {

using ::testing::HasSubstr;
using testing::Standin;

// One document with a class, a reference to it and a call on it.
constexpr const char* kSmallGraph = R"({
  "documents": [{"id": 1, "uri": "file:///w/app/a.rb"}],
  "declarations": [{"id": 10, "kind": 0, "name": "A", "ancestors": [10]}],
  "definitions": [{"id": 100, "kind": 0, "declaration": 10, "doc": 1, "at": [0, 0, 0, 3]}],
  "constant_references": [{"id": 500, "doc": 1, "at": [2, 4, 2, 5], "name": "A", "resolves": 10}],
  "method_references": [{"id": 600, "doc": 1, "at": [3, 0, 3, 5], "name": "run", "receiver": 10}],
  "diagnostics": 3,
  "index_errors": 2
})";

TEST(Open, NamesTheFileTheLoaderCouldNotLoad) {
  auto lib = Open("/nonexistent/librubydex_sys.so");
  ASSERT_FALSE(lib.ok());
  EXPECT_THAT(lib.error().message(), ::testing::StartsWith("loading /nonexistent/librubydex_sys.so: "));
}

TEST(Open, NamesTheFirstMissingSymbolInTableOrder) {
  struct Case {
    std::string path;
    std::string missing;
  };
  for (const Case& c : {Case{testing::StandinWithoutFreeU64Path(), "free_u64"},
                        // Lacks rdx_graph_diagnostics and, later in the table, rdx_method_reference_name.
                        Case{testing::StandinWithoutTwoPath(), "rdx_graph_diagnostics"}}) {
    auto lib = Open(c.path);
    ASSERT_FALSE(lib.ok()) << c.path;
    EXPECT_EQ(lib.error().message(),
              c.path + " does not export " + c.missing +
                  ": the library is not the Rubydex build this tarvo was written against");
  }
}

TEST(Open, SameFileTwiceBindsTheSameFunctions) {
  auto a = Open(testing::StandinPath());
  auto b = Open(testing::StandinPath());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->graphNew, b->graphNew);
  EXPECT_EQ(a->freeU64, b->freeU64);
}

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Open(testing::StandinPath());
    // A fatal failure here returns before the dereference below, and GoogleTest then skips the
    // test body but still runs TearDown.
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    lib_ = *opened;
    standin_.Script(kSmallGraph);
  }
  // Graphs are locals of the test bodies, so their destructors have run by now. A graph held as a
  // fixture member would not have been freed yet when these checks run.
  void TearDown() override {
    // Every block the library handed out went back, exactly once.
    EXPECT_EQ(standin_.Live(), 0);
    EXPECT_EQ(standin_.BadFrees(), 0);
  }

  Standin standin_;
  Library lib_;
};

TEST_F(GraphTest, ReadsEveryAnswerAndReleasesIt) {
  graph g = lib_.newGraph();
  EXPECT_EQ(g.index({"/w/app", "/w/config.ru"}), 2u);
  EXPECT_EQ(standin_.Indexed(), "/w/app\n/w/config.ru\n");
  g.resolve();
  EXPECT_EQ(g.diagnosticCount(), 3u);

  ASSERT_EQ(g.documents(), std::vector<std::uint64_t>{1});
  EXPECT_EQ(g.documentURI(1), "file:///w/app/a.rb");
  const auto defs = g.definitions(1);
  ASSERT_EQ(defs.size(), 1u);
  EXPECT_EQ(defs[0].id, 100u);
  EXPECT_EQ(g.declarationDefinitions(10).size(), 1u);

  cDeclaration decl{};
  ASSERT_TRUE(g.definitionDeclaration(100, decl));
  EXPECT_EQ(decl.id, 10u);
  EXPECT_EQ(decl.kind, kDeclarationClass);
  EXPECT_EQ(g.declarationName(10), "A");
  EXPECT_EQ(g.ancestors(10).size(), 1u);

  // The library counts from 0, a Location from 1, columns included.
  Location at;
  ASSERT_TRUE(g.definitionLocation(100, at));
  EXPECT_EQ(at.uri, "file:///w/app/a.rb");
  // The script's [0, 0, 0, 3] reads start line, start column, end line, end column. Adding 1 to
  // each gives 1, 1, 1, 4, so the end column stays exclusive.
  EXPECT_EQ(std::vector<int64_t>({at.start_line, at.start_column, at.end_line, at.end_column}),
            std::vector<int64_t>({1, 1, 1, 4}));

  const auto refs = g.constantReferences();
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(g.constantReferenceName(500), "A");
  ASSERT_TRUE(g.constantReferenceLocation(500, at));
  EXPECT_EQ(at.start_line, 3);
  std::uint64_t doc = 0;
  ASSERT_TRUE(g.constantReferenceDocument(500, doc));
  EXPECT_EQ(doc, 1u);
  // The library answers with a pointer to the number, which has to go back through free_u64, so
  // one successful lookup makes one call.
  EXPECT_EQ(standin_.Calls("free_u64"), 1);
  ASSERT_TRUE(g.resolvedConstantReference(500, decl));
  EXPECT_EQ(decl.id, 10u);

  const auto calls = g.methodReferences(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(g.methodReferenceName(600), "run");
  ASSERT_TRUE(g.methodReferenceLocation(600, at));
  ASSERT_TRUE(g.methodReferenceReceiver(600, decl));

  // Not-found answers are null results: nothing to release.
  EXPECT_FALSE(g.definitionLocation(999, at));
  EXPECT_FALSE(g.definitionDeclaration(999, decl));
  EXPECT_FALSE(g.constantReferenceDocument(999, doc));
  EXPECT_EQ(g.declarationName(999), "");
  // The four are the URI of document 1 and the names of 10, 500 and 600. A location's uri belongs
  // to its record and is not released as a string of its own.
  EXPECT_EQ(standin_.Calls("free_c_string"), 4);  // the four strings above that were not null
}

TEST_F(GraphTest, EmptyIndexListCallsNothing) {
  graph g = lib_.newGraph();
  EXPECT_EQ(g.index({}), 0u);
  EXPECT_EQ(standin_.Calls("rdx_index_all"), 0);
}

TEST_F(GraphTest, IteratorOfZeroIsEmptyAndNeverAdvancedOrFreed) {
  graph g = lib_.newGraph();
  // No definitions of 999 and no method references of document 7: the
  // library answers 0 for both.
  EXPECT_TRUE(g.declarationDefinitions(999).empty());
  EXPECT_TRUE(g.methodReferences(7).empty());
  EXPECT_EQ(standin_.Calls("rdx_definitions_iter_next"), 0);
  EXPECT_EQ(standin_.Calls("rdx_definitions_iter_free"), 0);
  EXPECT_EQ(standin_.Calls("rdx_method_references_iter_next"), 0);
  EXPECT_EQ(standin_.Calls("rdx_method_references_iter_free"), 0);
  // A real iterator over nothing is still freed.
  EXPECT_TRUE(g.definitions(7).empty());
  // The zero counts are checked first because this query uses the same definitions_iter_free
  // counter: 1 here is this query alone.
  EXPECT_EQ(standin_.Calls("rdx_definitions_iter_free"), 1);
}

TEST_F(GraphTest, GraphIsFreedOnceWhenItLeavesScope) {
  {
    graph g = lib_.newGraph();
    // Both objects are destroyed at the closing brace. The move has to leave g without a handle to
    // free, or the count read after the scope would be 2.
    graph moved = std::move(g);
    moved.resolve();
  }
  EXPECT_EQ(standin_.Calls("rdx_graph_free"), 1);
}

}  // namespace
}  // namespace tarvo::rubydex
