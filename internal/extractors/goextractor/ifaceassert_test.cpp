// Interface assertions, the embedded-type index, return types copied to
// outer types, and call targets rewritten to the promoted method.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/value.h"
#include "internal/extractors/goextractor/kinds_test.h"
#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor {
namespace {

using ::testing::ElementsAre;
using testutil::ParseGo;

TEST(GoKinds, InterfaceAssertionsAndEmbedding) {
  kindcheck::ExpectGoKinds(
      {"var_declaration", "var_spec", "var_spec_list", "type_declaration", "type_spec", "type_alias", "struct_type",
       "field_declaration_list", "field_declaration", "interface_type", "type_elem", "method_elem", "pointer_type",
       "parenthesized_type", "parenthesized_expression", "unary_expression", "generic_type",
       "type_instantiation_expression", "index_expression", "identifier", "type_identifier", "qualified_type",
       "selector_expression", "call_expression", "argument_list", "type_conversion_expression", "composite_literal",
       "nil", "comment", "expression_list"},
      {"name", "type", "value", "operator", "operand", "package", "field", "function", "arguments"}, {"*", "&"});
}

// Every row of the assertion and embedding tests is placed after this head, so its declaration
// stands at package level in pkg. The two imports give the rows one package outside the module and
// one inside it. With module example.com/m, the second import path shortens to internal/store,
// which is why expected names read internal/store.File.
constexpr std::string_view kIfaceHead =
    "package pkg\n\nimport (\n\t\"io\"\n\t\"example.com/m/internal/store\"\n)\n\n";

// One row holds Go source to append to kIfaceHead and the complete map expected from it. Because
// the map is compared whole, a surplus key or list entry fails a row just as a missing one does.
struct IfaceCase {
  std::string_view decls;
  StringListMap want;
};

TEST(GoInterfaceAssertions, ValueFormsAndDeclarationShapes) {
  // Alias keys and targets are package-qualified, in the same form as the collected names. Only
  // the row that declares its variable as R uses this entry, and its result is keyed by pkg.Repo.
  const StringMap aliases{{"pkg.R", "pkg.Repo"}};
  // The form of the value does not matter, as a pointer conversion, an address, a plain literal
  // and new(File) all record pkg.File. Type arguments are dropped, so Cache[int, string] becomes
  // pkg.Cache. Names and values pair by position: in "_, r Repo = &A{}, &B{}" only A belongs to a
  // blank name. A single call for two names cannot be paired and gives nothing.
  const std::vector<IfaceCase> cases = {
      {"var _ Repo = (*File)(nil)", {{"pkg.Repo", {"pkg.File"}}}},
      {"var _ Repo = &File{}", {{"pkg.Repo", {"pkg.File"}}}},
      {"var _ Repo = File{}", {{"pkg.Repo", {"pkg.File"}}}},
      {"var _ Repo = new(File)", {{"pkg.Repo", {"pkg.File"}}}},
      {"var _ Repo = File(nil)", {{"pkg.Repo", {"pkg.File"}}}},
      {"var _ Repo = (*store.File)(nil)", {{"pkg.Repo", {"internal/store.File"}}}},
      {"var _ Repo = (*Cache[int, string])(nil)", {{"pkg.Repo", {"pkg.Cache"}}}},
      {"var _ Repo = &Box[int]{}", {{"pkg.Repo", {"pkg.Box"}}}},
      // Imported interfaces are keyed by the import target; aliases are followed.
      {"var _ io.Reader = (*File)(nil)", {{"io.Reader", {"pkg.File"}}}},
      {"var _ store.Repo = &File{}", {{"internal/store.Repo", {"pkg.File"}}}},
      {"var _ R = &File{}", {{"pkg.Repo", {"pkg.File"}}}},
      {"var _, _ Repo = &A{}, B{}", {{"pkg.Repo", {"pkg.A", "pkg.B"}}}},
      {"var (\n\t_ Repo = &A{}\n\t_ Repo = new(B)\n)", {{"pkg.Repo", {"pkg.A", "pkg.B"}}}},
      {"var _, r Repo = &A{}, &B{}", {{"pkg.Repo", {"pkg.A"}}}},
      // Nothing is asserted by these.
      {"var r Repo = &File{}", {}},
      {"var _ = &File{}", {}},
      {"var _, _ Repo = pair()", {}},
      {"var _ Repo = File(x)", {}},
      {"var _ Repo = newFile()", {}},
      {"var _ []Repo = nil", {}},
      {"func f() {\n\tvar _ Repo = &File{}\n}", {}},
  };
  for (const IfaceCase& c : cases) {
    // The file handle has to outlive the collect call, which receives only the raw pointer.
    auto file = ParseGo(std::string(kIfaceHead) + std::string(c.decls) + "\n");
    EXPECT_EQ(collectInterfaceAssertions({file.get()}, "pkg", "example.com/m", {}, aliases), c.want) << c.decls;
  }
}

// The result keeps source order and repeats. B is declared before A in the first file and once
// more in the second, so a sorted or de-duplicated list would not match.
TEST(GoInterfaceAssertions, ListsFollowFileOrder) {
  auto a = ParseGo("package pkg\n\nvar _ Repo = &B{}\nvar _ Repo = &A{}\n", "pkg/a.go");
  auto b = ParseGo("package pkg\n\nvar _ Repo = &B{}\n", "pkg/b.go");
  // The order of the file argument decides the order of the list. Passing b before a would give B,
  // B, A instead of B, A, B.
  const StringListMap got = collectInterfaceAssertions({a.get(), b.get()}, "pkg", "example.com/m", {}, {});
  EXPECT_EQ(got, (StringListMap{{"pkg.Repo", {"pkg.B", "pkg.A", "pkg.B"}}}));
}

TEST(GoEmbeddedTypes, EmbeddedFieldsAndInterfaces) {
  // The two aliases test opposite sides. Base is embedded, so it is replaced by pkg.Real, while S
  // is the declaring type and stays the key pkg.S although an alias for it exists.
  const StringMap aliases{{"pkg.Base", "pkg.Real"}, {"pkg.S", "pkg.Other"}};
  // Pointer stars and type arguments disappear from the embedded name, and several embedded fields
  // keep their source order with named fields skipped between them. The store.Base row is not
  // touched by the alias for pkg.Base, since its qualified name differs. A type declared inside a
  // function adds no entry.
  const std::vector<IfaceCase> cases = {
      {"type S struct{ *Base }", {{"pkg.S", {"pkg.Real"}}}},
      {"type S[T any] struct{ Base[T] }", {{"pkg.S", {"pkg.Real"}}}},
      {"type S struct{ *store.Base }", {{"pkg.S", {"internal/store.Base"}}}},
      {"type S struct {\n\tA\n\tx int\n\t*B\n\tio.Closer\n}", {{"pkg.S", {"pkg.A", "pkg.B", "io.Closer"}}}},
      {"type I interface {\n\tio.Reader\n\tClose() error\n}", {{"pkg.I", {"io.Reader"}}}},
      {"type A = struct{ B }", {{"pkg.A", {"pkg.B"}}}},
      // Named fields, methods and type-set unions embed nothing.
      {"type S struct{ b Base }", {}},
      {"type S struct{ a, b *Base }", {}},
      {"type C interface{ ~int | string }", {}},
      {"type C interface{ ~int }", {}},
      {"type S []Base", {}},
      {"func f() {\n\ttype S struct{ Base }\n}", {}},
  };
  for (const IfaceCase& c : cases) {
    auto file = ParseGo(std::string(kIfaceHead) + std::string(c.decls) + "\n");
    EXPECT_EQ(collectEmbeddedTypes({file.get()}, "pkg", "example.com/m", {}, aliases), c.want) << c.decls;
  }
}

TEST(GoPromoteReturnTypes, BreadthFirstWithoutReplacingOwnMethods) {
  // Keys are a type and its method, and values are the method's result types. Get exists on both
  // Base and Other, and Close on both Server and Base, so the table holds one conflict between
  // siblings and one between a type and what it embeds.
  StringListMap rt{
      {"p.Base.Get", {"p.Item"}},  {"p.Base.Close", {"error"}}, {"p.Server.Close", {"p.Own"}},
      {"p.Other.Get", {"p.Wrong"}}, {"p.Deep.Find", {"p.Found"}}, {"p.Loop.M", {"p.Mt"}},
  };
  // Each entry lists direct embeddings only, so deeper methods have to be found by walking. Find
  // reaches Server through Base and Deep, and reaches Outer through one level more.
  const StringListMap embedded{
      {"p.Server", {"p.Base", "p.Other"}},
      {"p.Base", {"p.Deep"}},
      {"p.Outer", {"p.Server"}},
      // A cycle (code that does not compile) must still end.
      {"p.Loop", {"p.Ring"}},
      {"p.Ring", {"p.Loop"}},
  };
  // The map of return types is extended in place, while the embedding index is only read.
  promoteReturnTypes(rt, embedded);
  // Ring has no methods of its own and receives M from Loop. Going the other way, Loop finds
  // nothing new, because Ring had no entry before the pass.
  const StringListMap want{
      {"p.Base.Get", {"p.Item"}},
      {"p.Base.Close", {"error"}},
      {"p.Base.Find", {"p.Found"}},
      {"p.Server.Close", {"p.Own"}},  // its own method stays
      {"p.Server.Get", {"p.Item"}},   // the first embedded field wins
      {"p.Server.Find", {"p.Found"}},  // two levels down
      {"p.Other.Get", {"p.Wrong"}},
      {"p.Deep.Find", {"p.Found"}},
      // Outer sees Server's own Close, and Base's Get through Server, since
      // the index is read as it was before this pass.
      {"p.Outer.Close", {"p.Own"}},
      {"p.Outer.Get", {"p.Item"}},
      {"p.Outer.Find", {"p.Found"}},
      {"p.Loop.M", {"p.Mt"}},
      {"p.Ring.M", {"p.Mt"}},
  };
  // Comparing whole maps also shows that nothing else was added: p.Wrong appears only under
  // p.Other.Get and never reaches Server or Outer.
  EXPECT_EQ(rt, want);
}

// Relations are added in the order of the given calls, with repeats kept, so a test can compare
// positions before and after rewriting.
facts::Fact IfaceSymbol(std::string_view name, std::vector<std::string_view> calls = {}) {
  facts::Fact f;
  f.kind = "symbol";
  f.name = name;
  for (std::string_view c : calls) f.AddRelation("calls", c);
  return f;
}

// Targets come back in stored order and without removing repeats, which lets ElementsAre check
// both.
std::vector<std::string> IfaceTargets(const facts::Fact& f, std::string_view kind) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind == kind) out.push_back(r.target.str());
  }
  return out;
}

// A missing property and one that is not a string list both give an empty result, so the matcher
// reports a mismatch instead of the test reading through a null pointer.
std::vector<std::string> IfaceList(const facts::Fact& f, std::string_view key) {
  std::vector<std::string> out;
  const facts::Value* v = f.Prop(key);
  if (v == nullptr || v->as_string_list() == nullptr) return out;
  for (const base::Str& s : *v->as_string_list()) out.push_back(s.str());
  return out;
}

TEST(GoResolvePromotedCalls, RewritesCallsAndListsToPromotedMethods) {
  FactVec facts;
  // The six calls cover one outcome each, plus a repeat. Close is found one level down, Run has
  // its own symbol, Flush is two levels down, s.cache.Get has no owner in the index, and Missing
  // has no symbol on a reachable type.
  facts.push_back(IfaceSymbol("internal/api.Server.List",
                              {"internal/api.Server.Close", "internal/api.Server.Run", "internal/api.Server.Flush",
                               "s.cache.Get", "internal/api.Server.Missing", "internal/api.Server.Close"}));
  // This relation has the same target as a rewritten call, so it shows that relations of another
  // kind keep their target.
  facts.back().AddRelation("instantiates", "internal/api.Server.Close");
  facts.back().SetProp("io_calls", base::StringList{"internal/api.Server.Flush", "database/sql.DB.Query"});
  facts.back().SetProp("calls_in_loop", base::StringList{"internal/api.Server.Close"});
  // The note list holds a name that would be rewritten in calls_in_loop, which proves that only
  // certain properties are changed.
  facts.back().SetProp("note", base::StringList{"internal/api.Server.Close"});
  // Both Server and Base have a Run symbol. The call names one that exists, so it must not move to
  // Base.
  facts.push_back(IfaceSymbol("internal/api.Server.Run"));
  facts.push_back(IfaceSymbol("internal/api.Base.Run"));
  facts.push_back(IfaceSymbol("internal/api.Base.Close"));
  facts.push_back(IfaceSymbol("internal/io.Closer.Flush"));
  // A module fact carries the same call as the symbol, to show that only facts of kind symbol are
  // rewritten.
  facts::Fact module;
  module.kind = "module";
  module.name = "internal/api";
  module.AddRelation("calls", "internal/api.Server.Close");
  facts.push_back(module);

  const StringListMap embedded{
      {"internal/api.Server", {"internal/api.Base"}},
      {"internal/api.Base", {"internal/io.Closer"}},
      {"internal/io.Closer", {"internal/api.Server"}},  // a cycle
  };
  resolvePromotedCalls(facts, embedded);

  // The reference is taken after the last push_back, so the vector no longer grows and cannot move
  // the element.
  const facts::Fact& list = facts[0];
  // Six targets go in and six come out at the same positions. Close was called twice and is
  // therefore rewritten twice, without merging.
  EXPECT_THAT(IfaceTargets(list, "calls"),
              ElementsAre("internal/api.Base.Close", "internal/api.Server.Run", "internal/io.Closer.Flush",
                          "s.cache.Get", "internal/api.Server.Missing", "internal/api.Base.Close"));
  EXPECT_THAT(IfaceTargets(list, "instantiates"), ElementsAre("internal/api.Server.Close"));
  EXPECT_THAT(IfaceList(list, "io_calls"), ElementsAre("internal/io.Closer.Flush", "database/sql.DB.Query"));
  EXPECT_THAT(IfaceList(list, "calls_in_loop"), ElementsAre("internal/api.Base.Close"));
  EXPECT_THAT(IfaceList(list, "note"), ElementsAre("internal/api.Server.Close"));
  EXPECT_THAT(IfaceTargets(facts.back(), "calls"), ElementsAre("internal/api.Server.Close"));
}

// Base.Close exists as a symbol, yet without an embedding entry nothing links S to Base, so the
// target stays as it was.
TEST(GoResolvePromotedCalls, EmptyIndexChangesNothing) {
  FactVec facts{IfaceSymbol("p.S.M", {"p.S.Close"}), IfaceSymbol("p.Base.Close")};
  resolvePromotedCalls(facts, {});
  EXPECT_THAT(IfaceTargets(facts[0], "calls"), ElementsAre("p.S.Close"));
}

}  // namespace
}  // namespace tarvo::goextractor
