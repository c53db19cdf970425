#include "internal/facts/byte_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tarvo::facts {
namespace {

// The texts in the order OrderByBytes gives, as texts (equal texts may come
// in any order of their indexes).
std::vector<std::string> Ordered(const std::vector<std::string>& texts) {
  std::vector<std::string_view> views(texts.begin(), texts.end());
  std::vector<std::string> out;
  for (uint32_t i : OrderByBytes(views)) out.push_back(texts[i]);
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

TEST(ByteOrder, SmallSetsSortBytewisePrefixesFirst) {
  const std::vector<std::string> texts = {"b", "", "ab", "a", "\xff", "a\x01", "ab", "A"};
  EXPECT_EQ(Ordered(texts), Sorted(texts));
  EXPECT_TRUE(OrderByBytes({}).empty());
}

// Enough texts to be sorted by keys, sharing prefixes longer than one and
// two keys, of lengths ending inside and at the edge of a key, with zero and
// high bytes (a text ending where another holds zero bytes must still come
// first) and many exact repeats.
TEST(ByteOrder, LargeSetsWithLongSharedPrefixesAndZeroBytes) {
  std::mt19937 rng(7);
  const std::string prefixes[] = {"", std::string(16, 'p'), std::string(31, 'q'),
                                  std::string(32, 'q'), "{\"kind\":\"symbol\",\"name\":\"pkg"};
  const char alphabet[] = {'\0', '\x01', 'a', 'b', '\x7f', '\x80', '\xff'};
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) {
    std::string t = prefixes[rng() % 5];
    const size_t tail = rng() % 40;
    for (size_t k = 0; k < tail; ++k) t.push_back(alphabet[rng() % 7]);
    texts.push_back(t);
    if (i % 10 == 0) texts.push_back(t);
    if (i % 25 == 0) texts.push_back(t + std::string(rng() % 20 + 1, '\0'));
  }
  // A few texts equal but for trailing zero bytes, with longer ones beside
  // them: they are told apart after their common key.
  for (size_t zeros = 0; zeros < 12; ++zeros) texts.push_back(std::string(10, 'z') + std::string(zeros, '\0'));
  for (int i = 0; i < 3; ++i) texts.push_back(std::string(10, 'z') + std::string(20, '\0') + "y");
  EXPECT_EQ(Ordered(texts), Sorted(texts));
}

// Spread over threads, the texts are dealt into buckets by sampled
// splitters: texts equal to a splitter, long runs of one text, a prefix of
// a splitter and the extreme bytes must still come out in one order.
TEST(ByteOrder, OrderSpreadOverThreadsIsTheSameOrder) {
  std::mt19937 rng(11);
  std::vector<std::string> texts;
  for (int i = 0; i < 120000; ++i) {
    std::string t = "{\"id\":\"";
    const size_t tail = rng() % 12;
    for (size_t k = 0; k < tail; ++k) t.push_back("\0a0f\xff"[rng() % 5]);
    texts.push_back(t);
  }
  texts.insert(texts.end(), 40000, "{\"id\":\"same");
  texts.insert(texts.end(), 300, "");
  const std::vector<std::string> sorted = Sorted(texts);
  std::vector<std::string_view> views(texts.begin(), texts.end());
  for (size_t threads : {size_t{1}, size_t{2}, size_t{3}, size_t{8}}) {
    std::vector<std::string> out;
    const std::vector<uint32_t> order = OrderByBytes(views, threads);
    ASSERT_EQ(order.size(), texts.size());
    for (uint32_t i : order) out.push_back(texts[i]);
    EXPECT_EQ(out, sorted) << threads << " threads";
    std::vector<uint32_t> seen = order;
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "an index given twice";
  }
}

// The keys are sorted as integers over the bits in which they differ, and
// items with equal keys keep their order: small and large sets, keys that
// look like aligned addresses (shared high bits, zero low bits), keys over
// all 64 bits, and sets whose keys are all equal.
TEST(ByteOrder, SortByKeyIsAStableSortByKey) {
  std::mt19937_64 rng(11);
  struct Case {
    const char* what;
    size_t n;
    std::function<uint64_t()> key;
  };
  const Case cases[] = {
      {"empty", 0, [] { return uint64_t{0}; }},
      {"small, few keys", 40, [&] { return rng() % 5; }},
      {"addresses", 20000, [&] { return 0x7f3a00000000 + (rng() % 3000000) * 16; }},
      {"addresses, many repeats", 20000, [&] { return 0x55d000000000 + (rng() % 500) * 32; }},
      {"all 64 bits", 20000,
       [&] {
         const uint64_t r = rng();
         return r % 7 == 0 ? UINT64_MAX : r % 11 == 0 ? 0 : r;
       }},
      {"one key", 5000, [] { return uint64_t{42}; }},
  };
  for (const Case& c : cases) {
    std::vector<KeyedIndex> items(c.n);
    for (size_t i = 0; i < c.n; ++i) items[i] = {c.key(), static_cast<uint32_t>(i)};
    std::vector<KeyedIndex> want = items;
    std::stable_sort(want.begin(), want.end(),
                     [](const KeyedIndex& a, const KeyedIndex& b) { return a.key < b.key; });
    SortByKey(items);
    ASSERT_EQ(items.size(), want.size()) << c.what;
    for (size_t i = 0; i < c.n; ++i) {
      ASSERT_EQ(items[i].key, want[i].key) << c.what << " at " << i;
      ASSERT_EQ(items[i].index, want[i].index) << c.what << " at " << i;
    }
  }
}

}  // namespace
}  // namespace tarvo::facts
