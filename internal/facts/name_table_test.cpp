/*
 * Drives the table the way its callers must: the test owns the texts, and key_of turns an id into
 * the name at that index.
 */
#include "internal/facts/name_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvo::facts {
namespace {

TEST(NameTable, FindsEveryEnteredTextAcrossGrowth) {
  std::vector<std::string> names;
  NameTable t;
  auto key_of = [&](uint32_t id) -> const std::string& { return names[id]; };
  for (int i = 0; i < 5000; ++i) {
    std::string n = "pkg.Sym" + std::to_string(i);
    bool inserted = false;
    uint32_t id = t.FindOrInsert(n, NameTable::Hash(n), static_cast<uint32_t>(names.size()), key_of, inserted);
    ASSERT_TRUE(inserted);
    ASSERT_EQ(id, names.size());
    // The text goes in only after its id is handed out, so names.size() is the next dense id on
    // each pass.
    names.push_back(n);
  }
  for (uint32_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(t.Find(names[i], NameTable::Hash(names[i]), key_of), i);
  }
  // Starts as true so that the false below proves the call wrote it.
  bool inserted = true;
  EXPECT_EQ(t.FindOrInsert("pkg.Sym7", NameTable::Hash("pkg.Sym7"), 99999, key_of, inserted), 7u);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(t.Find("missing", NameTable::Hash("missing"), key_of), NameTable::kNone);
  EXPECT_EQ(t.size(), names.size());
}

TEST(NameTable, TextsWithOneHashStayApart) {
  // Equal hashes force every look-up through the probe chain and the text
  // comparison.
  std::vector<std::string> names = {"a", "b", "c"};
  auto key_of = [&](uint32_t id) -> const std::string& { return names[id]; };
  NameTable t;
  // In the first table of 16 slots, 42 & 15 is 10, so the ids land in slots 10, 11 and 12.
  for (uint32_t i = 0; i < names.size(); ++i) t.Insert(42, i);
  for (uint32_t i = 0; i < names.size(); ++i) EXPECT_EQ(t.Find(names[i], 42, key_of), i);
  EXPECT_EQ(t.Find("d", 42, key_of), NameTable::kNone);
  t.clear();
  EXPECT_EQ(t.Find("a", 42, key_of), NameTable::kNone);
}

}  // namespace
}  // namespace tarvo::facts
