#include "internal/orphans/refindex.h"

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarvo::orphans {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An index over sources known by name, as the finder fills it.
struct NamedIndex {
  refSources sources;
  refIndex index;

  void add(std::string_view key, const base::Str& source) { index.add(key, sources.add(source)); }
  // Whether a source other than the named one referenced the key.
  bool referencedBy(std::string_view key, std::string_view other) const {
    return index.find(key)->referenced(sources.find(other));
  }
  std::vector<std::string> folded(std::string_view key) const {
    std::vector<std::string> out;
    for (const refSource& s : index.sources(key)) out.push_back(sources.text(s.id).str());
    return out;
  }
};

TEST(RefIndex, CountsTwoSourcesAndFoldsFourOwners) {
  // Sources are compared by name: two texts of one name are one source.
  const std::vector<base::Str> src = {"pkg.Loop", "pkg.Loop", "pkg.Again", "b.B.x",
                                      "nodot",    ".lead",    "c.C.x",     "d.D.x"};
  NamedIndex named;
  refIndex& index = named.index;
  named.add("", src[0]);
  EXPECT_EQ(index.size(), 0u);
  named.add("total", src[0]);
  ASSERT_NE(index.find("total"), nullptr);
  EXPECT_FALSE(named.referencedBy("total", "pkg.Loop"));
  EXPECT_TRUE(named.referencedBy("total", "pkg.Other"));
  named.add("total", src[1]);
  EXPECT_EQ(index.find("total")->n, 1u);
  named.add("total", src[2]);  // the owner pkg is already folded
  EXPECT_EQ(index.find("total")->n, 2u);
  EXPECT_TRUE(named.referencedBy("total", "pkg.Loop"));
  for (size_t i = 3; i < src.size(); ++i) named.add("total", src[i]);  // ".lead" has no owner, like "nodot"
  EXPECT_THAT(named.folded("total"), ElementsAre("pkg.Loop", "b.B.x", "nodot", "c.C.x"));
  EXPECT_THAT(index.sources("missing"), IsEmpty());
}

TEST(RefIndex, GrowsWithoutLosingKeys) {
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("k" + std::to_string(i));
  const base::Str a("a.A"), b("b.B");
  NamedIndex named;
  for (const auto& k : keys) named.add(k, a);
  for (size_t i = 0; i < keys.size(); i += 2) named.add(keys[i], b);
  const refIndex& index = named.index;
  ASSERT_EQ(index.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_NE(index.find(keys[i]), nullptr) << keys[i];
    EXPECT_EQ(index.find(keys[i])->n, i % 2 == 0 ? 2u : 1u) << keys[i];
  }
  EXPECT_EQ(index.find("k5000"), nullptr);
}

// What an index should answer, kept the plain way: texts in a node-based
// map, owners cut from the texts each time.
struct ModelSummary {
  int n = 0;
  std::vector<std::string> fold;
};

std::string_view ModelOwner(std::string_view source) {
  const size_t dot = source.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : source.substr(0, dot);
}

void ModelAdd(ModelSummary& s, const std::string& source) {
  if (s.n == 0) {
    s = {1, {source}};
    return;
  }
  if (s.n == 1 && source != s.fold[0]) s.n = 2;
  if (s.fold.size() == 4) return;
  for (const std::string& f : s.fold) {
    if (f == source || ModelOwner(f) == ModelOwner(source)) return;
  }
  s.fold.push_back(source);
}

// Generated keys (short and past the inline length, some alike but for
// one byte) and sources (a few owners, some without one), referenced at
// random: a closed index, fed in batches and one by one, answers as the
// model does for every wanted key and holds nothing else. Small batches
// are applied on the calling thread, a large one in runs of regions on
// the workers.
class RefIndexBatches : public ::testing::TestWithParam<size_t> {};

TEST_P(RefIndexBatches, AnswersAsAPlainMapOverGeneratedNames) {
  std::mt19937 rng(7);
  std::vector<std::string> keys;
  for (int i = 0; i < 60000; ++i) {
    const std::string n = std::to_string(i);
    keys.push_back(i % 3 == 0   ? "Sym" + n
                   : i % 3 == 1 ? "pkg" + std::to_string(i % 40) + ".Sym" + n
                                : "a.rather.long.qualified.Owner" + n + ".member");
  }
  std::vector<base::Str> names;
  for (int i = 0; i < 400; ++i) {
    names.emplace_back(i % 9 == 0   ? "free" + std::to_string(i)
                       : i % 9 == 1 ? "." + std::to_string(i)
                                    : "o" + std::to_string(i % 23) + ".s" + std::to_string(i));
  }
  names.emplace_back(names[5].str());  // another text of one name

  // Every other key is wanted; the rest, and keys nobody wants, are only
  // referenced.
  std::vector<refKey> wanted;
  for (size_t i = 0; i < keys.size(); i += 2) wanted.push_back(refIndex::keyOf(keys[i]));
  wanted.push_back(refIndex::keyOf(keys[0]));  // wanted twice: one entry
  wanted.push_back(refIndex::keyOf(""));
  refSources sources;
  refIndex index;
  std::vector<uint32_t> entries(wanted.size());
  index.wantAll(wanted, entries);
  EXPECT_EQ(entries[entries.size() - 2], entries[0]);
  EXPECT_EQ(entries.back(), refIndex::kNoEntry);

  std::unordered_map<std::string, ModelSummary> model;
  for (size_t i = 0; i < keys.size(); i += 2) model[keys[i]];
  const auto reference = [&](const std::string& key, const base::Str& source) {
    if (const auto it = model.find(key); it != model.end()) ModelAdd(it->second, source.str());
  };
  // The adder views the keys until it applies them.
  std::vector<std::string> unwanted;
  for (int i = 0; i < 100; ++i) unwanted.push_back("unwanted.but.long.enough.to.be.viewed" + std::to_string(i));
  {
    refAdder adder(index, GetParam());
    for (int i = 0; i < 150000; ++i) {
      const std::string& key = i % 17 == 0 ? unwanted[i % unwanted.size()] : keys[rng() % keys.size()];
      const base::Str& source = names[rng() % names.size()];
      adder.add(key, sources.add(source));
      reference(key, source);
    }
  }
  for (int i = 0; i < 2000; ++i) {
    const std::string& key = keys[rng() % keys.size()];
    const base::Str& source = names[rng() % names.size()];
    index.add(key, sources.add(source));
    reference(key, source);
  }

  size_t referenced = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const refSummary* got = index.find(keys[i]);
    if (i % 2 == 1) {
      EXPECT_EQ(got, nullptr) << keys[i];
      continue;
    }
    const ModelSummary& want = model.at(keys[i]);
    EXPECT_EQ(got, index.at(entries[i / 2])) << keys[i];
    if (want.n == 0) {
      EXPECT_EQ(got, nullptr) << keys[i];
      continue;
    }
    ++referenced;
    ASSERT_NE(got, nullptr) << keys[i];
    EXPECT_EQ(got->n, want.n) << keys[i];
    std::vector<std::string> folded;
    for (size_t f = 0; f < got->folded; ++f) folded.push_back(sources.text(got->fold[f].id).str());
    EXPECT_EQ(folded, want.fold) << keys[i];
  }
  EXPECT_EQ(index.size(), referenced);
  EXPECT_GT(referenced, keys.size() / 4);
  EXPECT_EQ(index.find(unwanted[17]), nullptr);
}

INSTANTIATE_TEST_SUITE_P(RefIndex, RefIndexBatches, ::testing::Values(size_t{1000}, size_t{1} << 18));

// Adds given one by one to the index, to an adder, and to an adder through
// batches filled apart (as the workers fill them) leave the same answers.
TEST(RefAdder, AppliesAddsInTurn) {
  std::vector<base::Str> src;
  for (int i = 0; i < 12; ++i) src.emplace_back("o" + std::to_string(i % 7) + ".s" + std::to_string(i));
  const std::vector<std::string> keys = {"a", "b", "c", "a", "d", "b", "unwanted"};
  refSources sources;
  refIndex direct, batched, fromBatches;
  std::vector<refKey> wanted;
  for (const auto& k : keys) {
    if (k != "unwanted") wanted.push_back(refIndex::keyOf(k));
  }
  std::vector<uint32_t> entries(wanted.size());
  for (refIndex* index : {&direct, &batched, &fromBatches}) index->wantAll(wanted, entries);
  {
    refAdder adder(batched, 7);
    refAdder fromBatchesAdder(fromBatches, 7);
    std::vector<refBatch> filled;
    for (int i = 0; i < 60; ++i) {
      const refSource source = sources.add(src[(i * 5) % src.size()]);
      direct.add(keys[i % keys.size()], source);
      adder.add(keys[i % keys.size()], source);
      if (i % 11 == 0) filled.emplace_back(fromBatches);
      filled.back().add(keys[i % keys.size()], source);
    }
    for (const refBatch& batch : filled) fromBatchesAdder.add(batch);
  }
  for (const auto& k : keys) {
    SCOPED_TRACE(k);
    const auto want = direct.sources(k);
    for (const refIndex* index : {&batched, &fromBatches}) {
      const auto got = index->sources(k);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
      if (want.empty()) {
        EXPECT_EQ(index->find(k), nullptr);
      } else {
        EXPECT_EQ(index->find(k)->n, direct.find(k)->n);
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::orphans
