/*
 * Feeds short setup blocks to the macro readers and compares what they return with lists of plain
 * strings. A block is parsed as TypeScript, a query collects its call expressions, and that one
 * list goes to the collector of macro names, the contract reader and the type reader. Maps are
 * flattened to "key=value" lines to keep the table of cases readable. Further tests call the text
 * helpers directly, without a parse, to pin down bracket, quote and key handling.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/sfc_text.h"
#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/vue.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/grammars/grammars.h"

namespace tarvo::tsextractor::vue_macros_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::ParseTS;

struct macroResult {
  std::vector<std::string> macros;
  VueContracts contracts;
  NameMap types;
};

// The query captures nested calls as well, which is how the defineProps inside withDefaults gets
// into the list. The results own their strings, so they outlive the parse, which ends with this
// function.
macroResult readMacros(std::string_view block) {
  const testing::ParsedTS p = ParseTS(block);
  const std::vector<TSNode> calls =
      tsutil::QueryNodes("typescript", grammars::typescript(), "(call_expression) @c", p.root);
  return {collectVueCompilerMacros(*p.kinds, calls, p.source), vueMacroContracts(*p.kinds, p.root, calls, p.source),
          vueMacroDeclaredTypes(*p.kinds, calls, p.source)};
}

// Each contract key as "key=a,b".
std::vector<std::string> contractLines(const VueContracts& contracts) {
  std::vector<std::string> out;
  for (const auto& [key, names] : contracts) {
    std::string line = key + "=";
    // The comma goes before each name but the first: the names a and b under vue_prop_names give
    // "vue_prop_names=a,b".
    for (size_t i = 0; i < names.size(); ++i) line += (i ? "," : "") + names[i];
    out.push_back(line);
  }
  return out;
}

// No case expects more than one type, so the comparison does not lean on the order in which the
// map is walked.
std::vector<std::string> typeLines(const NameMap& types) {
  std::vector<std::string> out;
  for (const auto& [label, type] : types) out.push_back(label + "=" + type);
  return out;
}

TEST(VueMacros, ContractsAndDeclaredTypesOfEachMacroForm) {
  struct Case {
    std::string_view block;
    std::vector<std::string> contracts, types;
  };
  // An empty list in a case means that no contract key, or no type, may come out at all; both
  // lists are compared whole.
  const Case cases[] = {
      {"defineProps<{ title: string; count?: number }>()",
       {"vue_prop_names=count,title"},
       {"props={ title: string; count?: number }"}},
      {"defineProps({ title: String, size: { type: Number, default: 1 } })", {"vue_prop_names=size,title"}, {}},
      {"interface Props { msg: string; readonly id: number }\ndefineProps<Props>()",
       {"vue_prop_names=id,msg"},
       {"props=Props"}},
      {"defineProps(['title'])", {}, {}},
      {"defineEmits(['change', 'update:modelValue'])", {"vue_emit_names=change,update:modelValue"}, {}},
      {"defineEmits<{ change: [id: number]; close: [] }>()",
       {"vue_emit_names=change,close"},
       {"emits={ change: [id: number]; close: [] }"}},
      {"defineEmits<{ (e: 'save', id: number): void; (event: 'cancel'): void; }>()",
       {"vue_emit_names=cancel,save"},
       {"emits={ (e: 'save', id: number): void; (event: 'cancel'): void; }"}},
      {"defineModel('count', { type: Number })", {"vue_model_names=count"}, {}},
      {"defineModel<string>()", {"vue_model_names=modelValue"}, {"model:modelValue=string"}},
      {"defineExpose({ open, close })", {"vue_exposed_names=close,open"}, {}},
      {"defineSlots<{ default(props: { item: T }): any; header: () => any }>()",
       {"vue_slot_names=default,header"},
       {"slots={ default(props: { item: T }): any; header: () ="}},
      {"defineOptions({ name: 'Card' })", {}, {}},
      // The inner defineProps of withDefaults is found; its names come
      // from the block's own interface.
      {"interface Props { msg?: string }\nwithDefaults(defineProps<Props>(), { msg: 'hi' })",
       {"vue_prop_names=msg"},
       {"props=Props"}},
      // An exported interface is no direct child of the root.
      {"export interface Props { a: string }\ndefineProps<Props>()", {}, {"props=Props"}},
      // The ">" of "=>" closes the type argument early; the key is still read.
      {"defineProps<{ onClick: () => void }>()", {"vue_prop_names=onClick"}, {"props={ onClick: () ="}},
      // Two calls unite their names; the later type wins.
      {"defineProps<{ a: string }>()\ndefineProps<{ b: string }>()", {"vue_prop_names=a,b"}, {"props={ b: string }"}},
      // A member call is no macro call.
      {"props.defineProps<{ a: string }>()", {}, {}},
  };
  for (const Case& c : cases) {
    // The block is streamed into the failure message, since the line number alone would not tell
    // which case failed. EXPECT lets the remaining cases run.
    const macroResult got = readMacros(c.block);
    EXPECT_EQ(contractLines(got.contracts), c.contracts) << c.block;
    EXPECT_EQ(typeLines(got.types), c.types) << c.block;
  }
}

TEST(VueMacros, CollectsDistinctMacroNamesSorted) {
  // The repeated defineProps is reported once, the member call and the unknown function not at
  // all, and the result is sorted rather than in call order.
  EXPECT_THAT(readMacros("defineProps(); defineEmits(); defineProps(); x.defineSlots(); other()").macros,
              ElementsAre("defineEmits", "defineProps"));
  EXPECT_THAT(readMacros("defineOptions({})").macros, ElementsAre("defineOptions"));
}

TEST(VueMacros, ShapeTakesTypeArgumentThenDeclarationThenArguments) {
  const NameMap types = {{"Props", "interface Props { a: string }"}};
  EXPECT_EQ(vueMacroShape("defineProps<Props>()", types), "interface Props { a: string }");
  // A name without a known declaration comes back as itself.
  EXPECT_EQ(vueMacroShape("defineProps<Other>()", types), "Other");
  EXPECT_EQ(vueMacroShape("defineProps<Props & X>()", types), "Props & X");
  EXPECT_EQ(vueMacroShape("defineProps<  123 >()", types), "123");  // no word at all
  EXPECT_EQ(vueMacroShape("defineProps( { a: 1 } )", types), "{ a: 1 }");
  EXPECT_EQ(vueMacroShape("defineProps<{ a: 1 }(x)", types), "x");  // unbalanced "<" falls back
  EXPECT_EQ(vueMacroShape("defineProps", types), "");
}

TEST(VueMacros, BalancedEndSkipsQuotesAndNesting) {
  // The parentheses at 9 and 14 stand in quotes, and those at 3 and 5 pair up with each other,
  // which leaves 16 for the one opened at 1.
  EXPECT_EQ(balancedEnd("f(a(b), ')', \"(\")x", 1, '(', ')'), 16u);
  // The scanned text is f('\')'). The escaped quote at 4 does not end the string, so the
  // parenthesis at 5 is still inside it and the one at 7 closes.
  EXPECT_EQ(balancedEnd("f('\\')')", 1, '(', ')'), 7u);
  // The only closing parenthesis belongs to the inner pair.
  EXPECT_EQ(balancedEnd("f(a(b)", 1, '(', ')'), std::string_view::npos);
}

TEST(VueMacros, TopLevelKeysIgnoreNestedAndQuotedKeys) {
  // inner sits at depth 2 and 'quoted' is skipped as a string, while b counts through its
  // parenthesis and c through its comma.
  EXPECT_THAT(vueTopLevelKeys("{ a: { inner: 1 }, 'quoted': 2, b(): void, c, readonly d: 1 }"),
              ElementsAre("a", "b", "c", "d"));
  EXPECT_THAT(vueTopLevelKeys("{ a: 1 } & { b: 2 }"), ElementsAre("a", "b"));
  EXPECT_THAT(vueTopLevelKeys("{ tail"), IsEmpty());  // a word at the end is no key
  // The return type of a call signature and the value type of an index
  // signature are no keys, with or without a separator after them.
  EXPECT_THAT(vueTopLevelKeys("{ (e: 'select', id: string): void }"), IsEmpty());
  EXPECT_THAT(vueTopLevelKeys("{ [key: string]: number }"), IsEmpty());
  // The semicolon sets the scanner to expect a key again, so a is read although number before it
  // was not.
  EXPECT_THAT(vueTopLevelKeys("{ [key: string]: number; a: 1 }"), ElementsAre("a"));
  EXPECT_THAT(vueTopLevelKeys("no braces"), IsEmpty());
}

}  // namespace
}  // namespace tarvo::tsextractor::vue_macros_test
