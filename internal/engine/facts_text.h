// The facts.jsonl text a run encodes for its snapshot id, kept for the
// artifact writer: a store whose text is at most kKeptFactsTextLimit bytes
// is encoded and hashed once per run instead of twice. A larger one is
// encoded again rather than held in memory between the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"

namespace tarvo::facts {
class EncodedJSONL;
class Store;
}

namespace tarvo::engine {

inline constexpr size_t kKeptFactsTextLimit = size_t{64} << 20;

// A store's facts.jsonl bytes, in the pieces the encoder gave them (so
// that keeping them never copies a growing text), and their content
// identity ("sha256:" + hex).
struct FactsText {
  std::vector<std::string> pieces;
  std::string digest;
};

// SnapshotIDOf of the store, with the facts.jsonl text it hashed when that
// text is at most limit bytes, and the text's own digest.
struct IdentifiedFacts {
  std::string snapshot_id;
  std::string facts_digest;  // "sha256:" + hex of the facts.jsonl bytes
  std::optional<FactsText> text;
};
// tee, when given, is handed every byte of the text in order as it is
// encoded (the facts.jsonl being written beside the output directory's).
base::Result<IdentifiedFacts> SnapshotIDKeepingText(const facts::Store& store, std::string_view version,
                                                    std::string_view config_hash, size_t limit,
                                                    base::ByteSink* tee = nullptr);

// SnapshotIDKeepingText without a kept text, the same bytes written into
// file by a thread of its own that goes on after the id is known: closed
// answers, once the file is written and closed, whether all of it was, and
// written, once it is flushed to disk too, whether it is whole (a file
// that could not be written or flushed is removed by then). With keep_text
// the encoded text stays in text for a later reader of the same lines (the
// history's revision); otherwise it goes as soon as the file is written.
struct IdentifiedWriting {
  IdentifiedFacts id;
  std::shared_future<bool> closed;
  std::shared_future<bool> written;
  std::vector<uint32_t> order;  // the store position of each line written (EncodedJSONL::Order)
  std::shared_ptr<const facts::EncodedJSONL> text;
};
base::Result<IdentifiedWriting> SnapshotIDWritingFile(const facts::Store& store, std::string_view version,
                                                      std::string_view config_hash, base::FileSink file,
                                                      std::string path, bool keep_text = false);

// The text of one store, handed over once. Safe to use from any thread.
class KeptFactsText {
 public:
  // Keeps text as the facts.jsonl of store, in place of what was kept; a
  // store must not change while its text is kept (a run keeps the text of
  // the store it freezes and publishes).
  void Keep(const std::shared_ptr<const facts::Store>& store, FactsText text);
  // The text kept for store, now given up; nullopt when none is.
  std::optional<FactsText> Take(const std::shared_ptr<const facts::Store>& store);

 private:
  std::mutex mu_;
  std::weak_ptr<const facts::Store> store_;
  FactsText text_;
};

// A store's facts.jsonl, written into a temporary file beside the file it
// is to replace while the run encoded it for its snapshot id, waiting for
// the artifact writer to rename it into place (or to copy it into another
// repository of a union). A file never taken is removed when another is
// staged or the holder goes. Safe to use from any thread.
class StagedFacts {
 public:
  struct File {
    std::string temp;    // the temporary file, written and closed once written says so
    std::string dest;    // the facts.jsonl it is to become
    std::string digest;  // "sha256:" + hex of its bytes
    // Whether the file was written whole and flushed to disk; waited for
    // before the file is removed. No value: written before it was staged.
    std::shared_future<bool> written;
    // The store position of the fact each of its lines is, so that a later
    // run may read it back in the store's order; empty when not known.
    std::vector<uint32_t> order;
    // Whether its bytes are all written and the file closed, which may come
    // before its flush; waited for before the file is handed out (its
    // taker flushes it before the rename). No value: told by written.
    std::shared_future<bool> closed;
    // The text the file was written from, when the run keeps it for the
    // history's revision; null otherwise.
    std::shared_ptr<const facts::EncodedJSONL> text;
  };

  StagedFacts() = default;
  StagedFacts(const StagedFacts&) = delete;
  StagedFacts& operator=(const StagedFacts&) = delete;
  ~StagedFacts();

  // Holds file as store's facts.jsonl, in place of what was held.
  void Stage(const std::shared_ptr<const facts::Store>& store, File file);
  // The file held for store, still held, once it is written and closed
  // (its flush may still be under way); nullopt when none is (or its
  // writing failed).
  std::optional<File> Find(const std::shared_ptr<const facts::Store>& store);
  // Returns once the file held for store, if one is, is written and closed
  // or its writing failed: a run waits before it freezes the store, so the
  // text the file is written from is given up before the heap is handed
  // back. Its flush to disk goes on meanwhile.
  void Wait(const std::shared_ptr<const facts::Store>& store);
  // Forgets the file held, which its taker renamed away.
  void Taken();
  // Removes the file held for store, if one is: the file of a run that
  // publishes nothing.
  void Drop(const std::shared_ptr<const facts::Store>& store);

 private:
  void RemoveLocked();

  std::mutex mu_;
  std::weak_ptr<const facts::Store> store_;
  std::optional<File> file_;
};

}  // namespace tarvo::engine
