// Shared history stores written by hand for tests: the marker, chain lines
// linked by their hashes and gzip entry files, without the push.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pkg/history/gzip.h"
#include "pkg/history/patch.h"
#include "pkg/history/share.h"

namespace tarvo::history::testing {

// A revision id of the store's form, derived from a name.
inline std::string ShareTestID(std::string_view name) { return ShareDigest(name); }

// A payload holding the lines, its facts hash set.
inline SharePayload ShareTestPayload(std::string id, std::string repo, std::vector<std::string> facts,
                                     std::vector<std::string> insights = {}) {
  SharePayload p;
  p.ID = std::move(id);
  p.Repo = std::move(repo);
  p.Epoch = "0123456789ab";
  p.FactsHash = HashLines(facts);
  p.FactLines = std::move(facts);
  p.InsightLines = std::move(insights);
  return p;
}

class ShareStoreFixture {
 public:
  // Creates the store in dir with its format marker.
  explicit ShareStoreFixture(std::string dir) : dir_(std::move(dir)) {
    WriteFile(dir_ + "/format", std::string(kShareFormat) + "\n");
  }

  const std::string& dir() const { return dir_; }

  // Writes the payload's entry file at path (its own entry path by default);
  // returns the digest a record of it carries.
  std::string PutPayload(const SharePayload& p, std::string path = "") const {
    auto json = Encode(p);
    EXPECT_TRUE(json.ok()) << json.error().message();
    if (!json.ok()) return "";
    auto gz = gzipCompress(*json);
    EXPECT_TRUE(gz.ok());
    WriteFile(path.empty() ? ShareEntryPath(dir_, p.ID) : path, gz.ok() ? *gz : "");
    return ShareDigest(*json);
  }

  // Stores the payload and appends its revision record to source's chain.
  ShareRecord PushRevision(const std::string& source, const SharePayload& p, std::string at,
                           std::optional<facts::GitInfo> git = std::nullopt) {
    ShareRecord r;
    r.Git = std::move(git);
    r.Kind = "revision";
    r.Repo = p.Repo;
    r.ID = p.ID;
    r.Payload = PutPayload(p);
    r.At = std::move(at);
    r.Epoch = p.Epoch;
    return Append(source, std::move(r));
  }

  // Appends a prune record of the ids to source's chain.
  ShareRecord Prune(const std::string& source, std::vector<std::string> ids, std::string at, std::string policy) {
    ShareRecord r;
    r.Kind = "prune";
    r.Pruned = std::move(ids);
    r.At = std::move(at);
    r.Policy = std::move(policy);
    return Append(source, std::move(r));
  }

  // Appends the record, linked to the chain's head, as one line; returns it
  // as a reader sees it.
  ShareRecord Append(const std::string& source, ShareRecord r) {
    std::string& head = heads_[source];
    r.Prev = head;
    auto line = EncodeRecord(r);
    EXPECT_TRUE(line.ok()) << line.error().message();
    if (!line.ok()) return r;
    AppendRaw(source, *line + "\n");
    r.Source = source;
    r.Hash = head = ShareRecordHash(*line);
    r.Line = ++lines_[source];
    return r;
  }

  // Appends text to source's chain file as it is (the fixture's line count
  // follows the line feeds in it).
  void AppendRaw(const std::string& source, const std::string& text) {
    const std::string path = ShareChainPath(dir_, source);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
    for (char c : text) lines_[source] += c == '\n' ? 1 : 0;
  }

  static void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }

 private:
  std::string dir_;
  std::map<std::string, std::string> heads_;
  std::map<std::string, int64_t> lines_;
};

}  // namespace tarvo::history::testing
