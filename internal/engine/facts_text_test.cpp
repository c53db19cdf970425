#include "internal/engine/facts_text.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "internal/base/io.h"
#include "internal/base/temp_tree_test.h"
#include "internal/base/sha256.h"
#include "internal/engine/identity.h"
#include "internal/facts/store.h"

namespace tarvo::engine {
namespace {

std::shared_ptr<facts::Store> StoreOf(std::initializer_list<const char*> names) {
  auto store = std::make_shared<facts::Store>();
  for (const char* name : names) {
    facts::Fact f;
    f.kind = "module";
    f.name = name;
    f.AddRelation("imports", "lib");
    store->Add(f);
  }
  return store;
}

// A store whose text runs over many write chunks.
std::shared_ptr<facts::Store> ManyModules() {
  auto store = std::make_shared<facts::Store>();
  for (int i = 0; i < 6000; ++i) {
    facts::Fact f;
    f.kind = "module";
    f.name = "pkg/module-" + std::to_string(i);
    f.AddRelation("imports", "pkg/module-" + std::to_string((i * 7) % 6000));
    store->Add(f);
  }
  return store;
}

std::string JSONL(const facts::Store& store) {
  std::string text;
  base::StringSink sink(text);
  EXPECT_TRUE(store.WriteJSONL(sink).ok());
  return text;
}

TEST(SnapshotIDKeepingText, SameIdAndTheTextOnlyWithinTheLimit) {
  const auto store = StoreOf({"app", "web", "api"});
  const std::string text = JSONL(*store);
  const std::string hash = SHA256Prefixed("config");
  const std::string id = *SnapshotIDOf(*store, "0.4.29", hash);
  for (size_t limit : {size_t{0}, text.size() - 1, text.size(), kKeptFactsTextLimit}) {
    SCOPED_TRACE(limit);
    auto got = SnapshotIDKeepingText(*store, "0.4.29", hash, limit);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->snapshot_id, id);
    if (limit >= text.size()) {
      ASSERT_TRUE(got->text.has_value());
      std::string joined;
      for (const std::string& piece : got->text->pieces) joined += piece;
      EXPECT_EQ(joined, text);
      EXPECT_EQ(got->text->digest, SHA256Prefixed(text));
    } else {
      EXPECT_FALSE(got->text.has_value());
    }
  }
}

// A text of many write chunks is hashed beside the encoding: the id and the
// digest must still cover every byte in order, whether the text is kept or
// dropped midway.
TEST(SnapshotIDKeepingText, ManyPiecesHashInOrder) {
  const auto store = ManyModules();
  const std::string text = JSONL(*store);
  ASSERT_GT(text.size(), size_t{4} << 20 >> 4);  // several write chunks
  const std::string hash = SHA256Prefixed("config");
  base::Sha256 whole;
  whole.update(text);
  const std::string id = FinishSnapshotID(whole, "0.4.29", hash);
  for (size_t limit : {text.size() / 3, text.size()}) {
    SCOPED_TRACE(limit);
    auto got = SnapshotIDKeepingText(*store, "0.4.29", hash, limit);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->snapshot_id, id);
    if (limit == text.size()) {
      ASSERT_TRUE(got->text.has_value());
      EXPECT_GT(got->text->pieces.size(), size_t{1});
      EXPECT_EQ(got->text->digest, SHA256Prefixed(text));
    } else {
      EXPECT_FALSE(got->text.has_value());
    }
  }
}

// The file is written beside the id, on a thread of its own: once closed
// says so it holds the facts.jsonl bytes, and the id and digest are those
// of the same bytes, over texts of one write chunk and of many; the text
// kept for a later reader is the file's lines.
TEST(SnapshotIDWritingFile, WritesTheFactsTextBesideTheId) {
  base::TempTree dir;
  const std::string hash = SHA256Prefixed("config");
  for (const auto& store : {StoreOf({"app", "web", "api"}), ManyModules()}) {
    for (const bool keep : {false, true}) {
      const std::string text = JSONL(*store);
      const std::string path = dir.path() + "/facts-" + std::to_string(text.size()) + (keep ? "-kept" : "");
      auto file = base::FileSink::Create(path, 0644);
      ASSERT_TRUE(file.ok());
      auto got = SnapshotIDWritingFile(*store, "0.4.29", hash, std::move(*file), path, keep);
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(got->id.snapshot_id, *SnapshotIDOf(*store, "0.4.29", hash));
      EXPECT_EQ(got->id.facts_digest, SHA256Prefixed(text));
      EXPECT_FALSE(got->id.text.has_value());
      ASSERT_TRUE(got->closed.get());
      EXPECT_EQ(*base::read_file(path), text);
      ASSERT_TRUE(got->written.get());
      ASSERT_EQ(got->text != nullptr, keep);
      if (keep) {
        std::string lines;
        for (const std::string_view line : got->text->LinesInOrder()) lines.append(line).push_back('\n');
        EXPECT_EQ(lines, text);
      }
    }
  }
}

// A staged file is handed out only once it is written whole; one whose
// writing failed is forgotten (its writer removed it).
TEST(StagedFacts, HandsOutAFileOnlyOnceItIsWrittenWhole) {
  base::TempTree dir;
  const auto store = StoreOf({"app"});
  const std::string temp = dir.path() + "/staged";
  std::promise<bool> done;
  StagedFacts staged;
  staged.Stage(store, {temp, dir.path() + "/facts.jsonl", "sha256:1", done.get_future().share()});
  std::thread writer([&] {
    const bool ok = base::write_file_atomic(temp, "one\n", 0644).ok();
    done.set_value(ok);
  });
  auto found = staged.Find(store);
  writer.join();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->temp, temp);
  EXPECT_EQ(*base::read_file(temp), "one\n");

  std::promise<bool> failed;
  failed.set_value(false);
  staged.Stage(store, {temp + "-2", dir.path() + "/facts.jsonl", "sha256:2", failed.get_future().share()});
  EXPECT_FALSE(staged.Find(store).has_value());
  EXPECT_FALSE(staged.Find(store).has_value());

  // Wait returns once the writing is done, and only for its own store.
  std::promise<bool> later;
  const std::shared_future<bool> written = later.get_future().share();
  staged.Stage(store, {temp, dir.path() + "/facts.jsonl", "sha256:3", written});
  staged.Wait(StoreOf({"other"}));
  std::thread finisher([&] { later.set_value(true); });
  staged.Wait(store);
  EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  finisher.join();

  // A file closed but still being flushed is handed out, and waited for,
  // once closed; one that could not be written whole is not.
  std::promise<bool> closed, flushed;
  staged.Stage(store, {temp, dir.path() + "/facts.jsonl", "sha256:4", flushed.get_future().share(), {},
                       closed.get_future().share(), nullptr});
  std::thread closer([&] { closed.set_value(true); });
  staged.Wait(store);
  found = staged.Find(store);
  closer.join();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->digest, "sha256:4");
  EXPECT_EQ(found->written.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  flushed.set_value(true);
  std::promise<bool> torn, torn_written;
  torn.set_value(false);
  torn_written.set_value(false);
  staged.Stage(store, {temp + "-5", dir.path() + "/facts.jsonl", "sha256:5", torn_written.get_future().share(), {},
                       torn.get_future().share(), nullptr});
  EXPECT_FALSE(staged.Find(store).has_value());
}

TEST(KeptFactsText, HandsTheTextOverOnceAndOnlyForItsStore) {
  KeptFactsText kept;
  auto one = StoreOf({"app"});
  const auto other = StoreOf({"web"});
  EXPECT_FALSE(kept.Take(one).has_value());

  kept.Keep(one, {{"one\n"}, "sha256:1"});
  EXPECT_FALSE(kept.Take(other).has_value());
  auto taken = kept.Take(one);
  ASSERT_TRUE(taken.has_value());
  EXPECT_EQ(taken->pieces, std::vector<std::string>{"one\n"});
  EXPECT_EQ(taken->digest, "sha256:1");
  EXPECT_FALSE(kept.Take(one).has_value());

  // A text whose store is gone is never handed to a store made later.
  kept.Keep(one, {{"one\n"}, "sha256:1"});
  one.reset();
  EXPECT_FALSE(kept.Take(StoreOf({"app"})).has_value());
}

}  // namespace
}  // namespace tarvo::engine
