/*
 * Checks how values take their type from the constructor argument, how they compare, and how
 * SortedMap orders keys and replaces duplicates.
 */
#include "internal/base/value.h"

#include <gtest/gtest.h>

namespace tarvo::base {
namespace {

TEST(Value, IntegersAndFloatsStayApart) {
  EXPECT_EQ(Value(2).type(), Value::Type::Int);
  EXPECT_EQ(Value(2.0).type(), Value::Type::Float);
  EXPECT_NE(Value(2), Value(2.0));
  EXPECT_EQ(Value(size_t{3}), Value(int64_t{3}));
  EXPECT_EQ(Value(true).type(), Value::Type::Bool);
  EXPECT_EQ(Value("x").type(), Value::Type::String);
}

TEST(Value, AbsentContainerReadsAsNull) {
  // The variant holds a null list pointer here, not its empty first slot, yet type() and
  // operator== treat both alike.
  Value v(std::shared_ptr<const ValueList>{});
  EXPECT_TRUE(v.is_null());
  EXPECT_EQ(v.as_list(), nullptr);
  EXPECT_EQ(v, Value());
}

TEST(Value, ContainersCompareByContentAndType) {
  EXPECT_EQ(Value(StringList{"a", "b"}), Value(StringList{"a", "b"}));
  EXPECT_NE(Value(StringList{"a"}), Value(ValueList{Value("a")}));
  EXPECT_EQ(Value(ValueMap{{"k", Value(1)}}), Value(ValueMap{{"k", Value(1)}}));
  EXPECT_NE(Value(ValueMap{{"k", Value(1)}}), Value(ValueMap{{"k", Value(1.0)}}));
}

TEST(SortedMap, KeepsKeysInByteOrderAndLastWriteWins) {
  // Entries go in left to right, so the second "a" overwrites "2" with "4"; "B" sorts first
  // because its byte 0x42 is below the 0x61 of "a".
  StringMap m{{"b", "1"}, {"a", "2"}, {"B", "3"}, {"a", "4"}};
  std::vector<std::string> keys;
  for (const auto& [k, v] : m) keys.push_back(k.str());
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "b"}));
  EXPECT_EQ(*m.find("a"), "4");
  EXPECT_TRUE(m.erase("a"));
  EXPECT_FALSE(m.erase("a"));
  EXPECT_EQ(m.find("a"), nullptr);
}

}  // namespace
}  // namespace tarvo::base
