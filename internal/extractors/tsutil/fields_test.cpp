#include "internal/extractors/tsutil/fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "internal/grammars/grammars.h"

namespace tarvo::tsutil {
namespace {

// Every field name of a grammar finds its own id, and nothing else finds
// one: names sharing a length and first, middle and last bytes, a name's
// prefix or extension, the empty name.
TEST(FieldTable, EveryFieldNameFindsItsIdAndNoOtherName) {
  for (const TSLanguage* language : {grammars::python(), grammars::ruby(), grammars::go()}) {
    const FieldTable& fields = FieldsFor(language);
    const uint32_t count = ts_language_field_count(language);
    ASSERT_GT(count, 10u);
    std::set<std::string> names;
    for (TSFieldId id = 1; id <= count; ++id) names.insert(ts_language_field_name_for_id(language, id));
    for (TSFieldId id = 1; id <= count; ++id) {
      const std::string name = ts_language_field_name_for_id(language, id);
      EXPECT_EQ(fields.Id(name), id) << name;
      std::vector<std::string> others = {name + "x", name.substr(0, name.size() - 1)};
      if (name.size() >= 4) {
        others.push_back(name);
        others.back()[1] = name[1] == 'q' ? 'z' : 'q';  // the same length, first, middle and last byte
      }
      for (const std::string& other : others) {
        if (!names.contains(other)) EXPECT_EQ(fields.Id(other), 0) << other;
      }
    }
    EXPECT_EQ(fields.Id(""), 0);
    EXPECT_EQ(fields.Id("no_such_field"), 0);
  }
  EXPECT_EQ(FieldsFor(nullptr).Id("name"), 0);
}

}  // namespace
}  // namespace tarvo::tsutil
