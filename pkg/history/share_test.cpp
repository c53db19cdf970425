/*
 * Exercises the shared history store from its bytes up: names and digests, the encoding of
 * payloads and records, the reading of entry files and chains, then loading, querying and
 * verifying a whole store. The store tests lay out a temporary directory with ShareStoreFixture,
 * often damage its files by hand, and read them back from disk. OpenShare is the strict reader and
 * stops at the first bad record, while VerifyShare is the tolerant one and collects problems in a
 * report. Chains link by hashes of their lines and entry files are bound to records by digests, so
 * exact bytes matter throughout. Many checks compare full error messages, so rewording one breaks
 * them.
 */
#include "pkg/history/share.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/base/format.h"
#include "pkg/history/gzip.h"
#include "pkg/history/share_fixture.h"
#include "pkg/history/topology_fixture.h"

namespace tarvo::history {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::HistoryTempDir;
using testing::ShareStoreFixture;
using testing::ShareTestID;
using testing::ShareTestPayload;

// One hour apart in ascending order. Some checks repeat their text literally, and one damage case
// looks for "T11", which of the three stands in kShareT2 alone.
constexpr const char* kShareT1 = "2024-05-01T10:00:00Z";
constexpr const char* kShareT2 = "2024-05-01T11:00:00Z";
constexpr const char* kShareT3 = "2024-05-01T12:00:00Z";

// The name goes in unescaped, so it must not hold quotes, backslashes or control characters. The
// facts hash is taken over this text, which makes its spacing and key order part of the result.
std::string ShareFactLine(const std::string& name) { return R"({"kind":"service","name":")" + name + R"("})"; }

// Binary mode keeps carriage returns as they are on disk. A file that cannot be opened reads as an
// empty string, so a wrong path shows up later as missing lines and not as an error here.
std::string ShareReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The chain file's lines without their line feeds.
std::vector<std::string> ShareChainLines(const std::string& path) {
  // Splitting at line feeds leaves a carriage return on its line and blank lines in place, so
  // indexes match line numbers minus one. An unterminated rest would come back as a normal line.
  std::vector<std::string> out;
  std::istringstream in(ShareReadFile(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Replaces the file and ends each line with a line feed: {"a", "b"} becomes "a\nb\n". The
// fixture's remembered chain head is not updated, so a record appended through the fixture
// afterwards would still link to the old head.
void ShareWriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  ShareStoreFixture::WriteFile(path, text);
}

TEST(ShareNames, OnlyIDsOfTheStoresOwnFormBecomeFileNames) {
  const std::string hex(64, 'a');
  struct Case {
    std::string id;
    bool want;
  };
  // The refused ids are near misses. Dropping or adding a digit gives 63 or 65 of them; the one
  // ending in "/." has 62 digits plus two characters, so its length is right and the check of each
  // character has to catch it.
  const Case cases[] = {
      {"sha256:" + hex, true},
      {"sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
      {"sha256:" + std::string(64, 'A'), false},
      {"sha256:" + hex.substr(1), false},
      {"sha256:" + hex + "0", false},
      {"sha256:../../x", false},
      {"sha256:" + hex.substr(2) + "/.", false},
      {hex, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStoreRevisionID(c.id), c.want) << c.id;
}

TEST(ShareNames, PathsAndDigests) {
  // The "sha256:" prefix is optional and turns into "sha256-", because both spellings must reach
  // the same entry file. A trailing slash on the store directory is not doubled.
  EXPECT_EQ(ShareEntryPath("/mnt/arch", "sha256:abc"), "/mnt/arch/entries/sha256-abc.json.gz");
  EXPECT_EQ(ShareEntryPath("/mnt/arch/", "abc"), "/mnt/arch/entries/sha256-abc.json.gz");
  EXPECT_EQ(ShareChainPath("/mnt/arch", "laptop-1a2b"), "/mnt/arch/chains/laptop-1a2b.jsonl");
  // The known SHA-256 values of the empty string and of "abc" pin the algorithm. The second also
  // shows that a record's hash covers the bare text, with no line feed added.
  EXPECT_EQ(ShareDigest(""), "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(ShareRecordHash("abc"), "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ShareEncode, PayloadBytesAreFixedInKeyOrderWithEscapedMarkup) {
  SharePayload p;
  p.ID = "sha256:ab";
  p.Repo = "r<&>";
  p.Epoch = "e";
  p.FactsHash = "h";
  p.Meta.TarvoVersion = "1.0";
  p.Meta.Extractors = {"go", "ts"};
  p.Meta.ProvidersRan = {"scip"};
  p.FactLines = {R"({"a":"<b>"})"};
  auto got = Encode(p);
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The whole text is compared because a record's payload digest is taken over these bytes:
  // another key order or escape would give the same payload another digest. Config hash,
  // explainers and renderers are unset here, so their keys are absent.
  EXPECT_EQ(*got,
            R"({"id":"sha256:ab","repo":"r\u003c\u0026\u003e","epoch":"e","facts_hash":"h",)"
            R"("meta":{"tarvo_version":"1.0","extractors":["go","ts"],"providers_ran":["scip"]},)"
            R"("fact_lines":["{\"a\":\"\u003cb\u003e\"}"]})");

  // Empty parts: meta stays an object, fact lines a list, insight lines go.
  SharePayload empty;
  auto bare = Encode(empty);
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(*bare, R"({"id":"","repo":"","epoch":"","facts_hash":"","meta":{},"fact_lines":[]})");

  // Optional parts must appear at their fixed places once they are set: the config hash goes
  // between the version and the extractors, and the insight lines come last.
  p.InsightLines = {"i1"};
  p.Meta.ConfigHash = "c";
  auto again = Encode(p);
  ASSERT_TRUE(again.ok());
  EXPECT_THAT(*again, HasSubstr(R"("tarvo_version":"1.0","config_hash":"c","extractors")"));
  EXPECT_THAT(*again, ::testing::EndsWith(R"(,"insight_lines":["i1"]})"));
}

TEST(ShareEncode, RecordsKeepTheirKeyOrderAndOmissionRulesThroughARoundTrip) {
  ShareRecord rev;
  rev.Prev = "sha256:p";
  rev.Kind = "revision";
  rev.Repo = "shop";
  rev.ID = "sha256:x";
  rev.Payload = "sha256:d";
  rev.At = kShareT1;
  // An empty ref and remote are left out of the encoded line, but a false dirty flag is written.
  // Likewise the summary keeps an insight count of zero.
  rev.Git = facts::GitInfo{.ref = "", .commit = "c0ffee", .dirty = false, .remote = ""};
  rev.Epoch = "0123456789ab";
  rev.Summary.emplace();
  rev.Summary->FactsAdded = 2;
  rev.Summary->FactCount = 5;
  rev.Summary->ByKind = {{"service", 2}};
  ShareRecord prune;
  prune.Kind = "prune";
  prune.At = kShareT2;
  prune.Pruned = {"sha256:a", "sha256:b"};
  prune.Policy = "keep-last 1";

  struct Case {
    const ShareRecord* record;
    std::string want;
  };
  // The prune case has no predecessor and still writes "prev" as an empty string, while its unset
  // repo, id, payload and epoch are dropped.
  const Case cases[] = {
      {&rev,
       R"({"prev":"sha256:p","kind":"revision","repo":"shop","id":"sha256:x","payload":"sha256:d",)"
       R"("at":"2024-05-01T10:00:00Z","git":{"commit":"c0ffee","dirty":false},"epoch":"0123456789ab",)"
       R"("summary":{"facts_added":2,"by_kind":{"service":2},"fact_count":5,"insight_count":0}})"},
      {&prune,
       R"({"prev":"","kind":"prune","at":"2024-05-01T11:00:00Z","pruned":["sha256:a","sha256:b"],)"
       R"("policy":"keep-last 1"})"},
  };
  // Encoding, decoding and encoding again must return the same bytes, since a chain link is a hash
  // of the line's text. A field lost or defaulted on the way would change that hash.
  for (const auto& c : cases) {
    auto line = EncodeRecord(*c.record);
    ASSERT_TRUE(line.ok()) << line.error().message();
    EXPECT_EQ(*line, c.want);
    auto back = DecodeRecord(*line);
    ASSERT_TRUE(back.ok()) << back.error().message();
    auto again = EncodeRecord(*back);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, c.want);  // nothing lost or invented by the decoder
    EXPECT_EQ(back->Git.has_value(), c.record->Git.has_value());
    EXPECT_EQ(back->Summary.has_value(), c.record->Summary.has_value());
  }

  // Unknown keys are skipped; a null git or summary stays absent.
  auto lenient = DecodeRecord(R"({"prev":"","kind":"note","later":[1,2],"git":null,"summary":null})");
  ASSERT_TRUE(lenient.ok()) << lenient.error().message();
  // A kind the store has no use for still decodes; telling kinds apart is left to the queries.
  EXPECT_EQ(lenient->Kind, "note");
  EXPECT_FALSE(lenient->Git.has_value());
  EXPECT_FALSE(lenient->Summary.has_value());

  // Leniency ends at wrong shapes: JSON cut short, a list in place of the object, a number for a
  // string and a string for a list are refused.
  for (const char* bad : {"{\"prev\":", "[]", R"({"prev":7})", R"({"pruned":"sha256:a"})"}) {
    EXPECT_FALSE(DecodeRecord(bad).ok()) << bad;
  }
}

TEST(ReadSharePayload, DecodesEntryFilesAndNamesThePathOfEachFailure) {
  HistoryTempDir tmp;
  ShareStoreFixture store(tmp.path());
  SharePayload p = ShareTestPayload(ShareTestID("a"), "shop", {ShareFactLine("api")}, {"i1"});
  p.Meta.Renderers = {"md"};
  const std::string digest = store.PutPayload(p);
  const std::string path = ShareEntryPath(store.dir(), p.ID);

  auto read = ReadSharePayload(path);
  ASSERT_TRUE(read.ok()) << read.error().message();
  // PutPayload takes its digest before compression, so Bytes has to be the inflated JSON and not
  // the content of the gzip file.
  EXPECT_EQ(ShareDigest(read->Bytes), digest);
  EXPECT_EQ(read->Payload.ID, p.ID);
  EXPECT_EQ(read->Payload.FactsHash, p.FactsHash);
  EXPECT_THAT(read->Payload.FactLines, ElementsAre(ShareFactLine("api")));
  EXPECT_THAT(read->Payload.InsightLines, ElementsAre("i1"));
  EXPECT_THAT(read->Payload.Meta.Renderers, ElementsAre("md"));

  // A null list of fact lines reads as empty.
  auto gz = gzipCompress(R"({"id":"x","fact_lines":null})");
  ASSERT_TRUE(gz.ok());
  ShareStoreFixture::WriteFile(path, *gz);
  read = ReadSharePayload(path);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_THAT(read->Payload.FactLines, IsEmpty());

  auto missing = ReadSharePayload(path + ".gone");
  ASSERT_FALSE(missing.ok());
  // The error kind separates a missing file from an unreadable one. That difference matters to
  // loading, where an absent payload may be explained by a prune record.
  EXPECT_TRUE(missing.error().is(base::ErrorKind::NotFound));
  EXPECT_EQ(missing.error().message(), "open " + path + ".gone: no such file or directory");

  ShareStoreFixture::WriteFile(path, "not gzip");
  auto not_gzip = ReadSharePayload(path);
  ASSERT_FALSE(not_gzip.ok());
  EXPECT_THAT(not_gzip.error().message(), ::testing::StartsWith("reading " + path + ": "));

  // This is sound gzip around valid JSON, so inflating succeeds and the failure comes from the
  // next step. The prefix is therefore "decoding" where the file that was not gzip gave "reading".
  gz = gzipCompress("[1]");
  ASSERT_TRUE(gz.ok());
  ShareStoreFixture::WriteFile(path, *gz);
  auto not_object = ReadSharePayload(path);
  ASSERT_FALSE(not_object.ok());
  EXPECT_THAT(not_object.error().message(), ::testing::StartsWith("decoding " + path + ": "));

  auto opening = ReadSharePayload(tmp.path());  // a directory opens, but cannot be read
  ASSERT_FALSE(opening.ok());
  EXPECT_FALSE(opening.error().is(base::ErrorKind::NotFound));
}

TEST(OpenShare, RefusesDirectoriesWithoutOrWithAForeignMarker) {
  HistoryTempDir tmp;
  for (const bool tolerant : {false, true}) {
    // The two calls return different result types, so the error is taken inside each branch.
    // Copying it into a variable also lets it outlive the temporary result.
    auto none = tolerant ? VerifyShare(tmp.path()).error() : OpenShare(tmp.path()).error();
    EXPECT_TRUE(none.is(kErrNoSharedStore));
    EXPECT_EQ(none.message(), "no shared history store at " + tmp.path() +
                                  " (no format marker — `history push` creates one)");
  }

  // Tolerance covers damage within a known format, not an unknown one: verification refuses this
  // marker with the same error as opening.
  tmp.Write("format", "shared-history/2\n");
  for (const bool tolerant : {false, true}) {
    auto foreign = tolerant ? VerifyShare(tmp.path()).error() : OpenShare(tmp.path()).error();
    EXPECT_TRUE(foreign.is(kErrUnknownShareFormat));
    EXPECT_EQ(foreign.message(), "the store at " + tmp.path() +
                                     " declares format \"shared-history/2\" and this build reads \"shared-history/1\""
                                     " — refusing to read rather than misread. Upgrade tarvo to read it");
  }

  // White space around the marker is no difference; no chains is an empty store.
  tmp.Write("format", "  shared-history/1\r\n\n");
  auto empty = OpenShare(tmp.path());
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  EXPECT_THAT(empty->Sources, IsEmpty());
  EXPECT_THAT(empty->Records, IsEmpty());
  auto report = VerifyShare(tmp.path());
  ASSERT_TRUE(report.ok()) << report.error().message();
  EXPECT_TRUE(report->Clean());
  EXPECT_EQ(report->Revisions, 0);
  EXPECT_THAT(report->Sources, IsEmpty());

  // An absent chains directory means an empty store, as shown just above, but a plain file of that
  // name is an error. Treating both alike would hide the loss of the chains.
  tmp.Write("chains", "a file, not a directory");
  auto unlistable = OpenShare(tmp.path());
  ASSERT_FALSE(unlistable.ok());
  EXPECT_EQ(unlistable.error().message(),
            "the store at " + tmp.path() + " is not sound: \"" + tmp.path() + "/chains\" is not a directory");
}

TEST(OpenShare, ReadsEveryChainInNameOrderWithLinesHashesAndHeads) {
  HistoryTempDir tmp;
  ShareStoreFixture store(tmp.path());
  const auto b1 = store.PushRevision("m2", ShareTestPayload(ShareTestID("b1"), "shop", {}), kShareT1);
  store.AppendRaw("m2", "\n   \n");  // blank lines count as lines
  const auto b2 = store.PushRevision("m2", ShareTestPayload(ShareTestID("b2"), "shop", {}), kShareT2);
  // This record goes in last and carries the latest time, yet it must be read first, because
  // chains are taken in order of their source names.
  const auto a1 = store.PushRevision("m1", ShareTestPayload(ShareTestID("a1"), "web", {}), kShareT3);
  // Appending nothing still creates the file, so m0 counts as a source with an empty head. The
  // lock file and the directory that follow must not become sources, though the directory's name
  // ends in ".jsonl".
  store.AppendRaw("m0", "");  // a chain without records
  tmp.Write("chains/m1.jsonl.lock", "");
  tmp.Mkdir("chains/dir.jsonl");

  auto share = OpenShare(tmp.path());
  ASSERT_TRUE(share.ok()) << share.error().message();
  EXPECT_EQ(share->Dir, tmp.path());
  EXPECT_THAT(share->Sources, ElementsAre("m0", "m1", "m2"));
  ASSERT_EQ(share->Records.size(), 3u);
  std::vector<std::string> order;
  for (const auto& r : share->Records) order.push_back(r.ID + "@" + r.Source + ":" + std::to_string(r.Line));
  EXPECT_THAT(order, ElementsAre(a1.ID + "@m1:1", b1.ID + "@m2:1", b2.ID + "@m2:4"));
  EXPECT_EQ(share->Records[2].Hash, b2.Hash);
  EXPECT_EQ(share->Records[2].Prev, b1.Hash);
  EXPECT_EQ(share->Heads.at("m0"), "");
  EXPECT_EQ(share->Heads.at("m1"), a1.Hash);
  EXPECT_EQ(share->Heads.at("m2"), b2.Hash);
  EXPECT_THAT(share->Breaks, IsEmpty());
  EXPECT_THAT(share->Repos(), ElementsAre("shop", "web"));

  // The same chain with CRLF line endings: hashes cover the lines without
  // their carriage returns, so it still links and verifies.
  const std::string path = ShareChainPath(tmp.path(), "m2");
  std::vector<std::string> lines = ShareChainLines(path);
  // ShareWriteLines adds the line feed after the carriage return, which gives CRLF endings on the
  // blank lines too.
  for (auto& l : lines) l += "\r";
  ShareWriteLines(path, lines);
  auto report = VerifyShare(tmp.path());
  ASSERT_TRUE(report.ok()) << report.error().message();
  EXPECT_TRUE(report->Clean()) << report->Problems.front().Detail;
  EXPECT_EQ(report->Verified, 3);
}

TEST(ReadChain, ATornLastAppendIsIgnoredButTerminatedDamageIsNot) {
  HistoryTempDir tmp;
  ShareStoreFixture store(tmp.path());
  const auto first = store.PushRevision("m1", ShareTestPayload(ShareTestID("a"), "shop", {}), kShareT1);
  const std::string path = ShareChainPath(tmp.path(), "m1");

  store.AppendRaw("m1", R"({"prev":"sha256:)");  // an append cut short
  for (const bool tolerant : {false, true}) {
    auto chain = readChain(path, "m1", tolerant);
    ASSERT_TRUE(chain.ok()) << chain.error().message();
    ASSERT_EQ(chain->Records.size(), 1u);
    // The head must stay at the last complete record, so that the torn text does not become part
    // of the chain.
    EXPECT_EQ(chain->Head, first.Hash);
    EXPECT_THAT(chain->Breaks, IsEmpty());
  }

  store.AppendRaw("m1", "\n");  // the same damage, terminated
  auto strict = readChain(path, "m1", false);
  ASSERT_FALSE(strict.ok());
  EXPECT_THAT(strict.error().message(), ::testing::StartsWith(path + ":2: malformed record: "));
  auto opened = OpenShare(tmp.path());
  ASSERT_FALSE(opened.ok());
  // Opening passes the chain reader's message through unchanged, with its path and line number.
  EXPECT_EQ(opened.error().message(), strict.error().message());

  // Tolerant: a break, and the record after it still links to the head.
  ShareRecord next;
  next.Kind = "revision";
  next.ID = ShareTestID("b");
  // The malformed line does not move the head, so the next record has to name the record before
  // the damage. Linking past it this way leaves one break and not two.
  next.Prev = first.Hash;
  store.AppendRaw("m1", *EncodeRecord(next) + "\n");
  auto tolerant = readChain(path, "m1", true);
  ASSERT_TRUE(tolerant.ok()) << tolerant.error().message();
  ASSERT_EQ(tolerant->Breaks.size(), 1u);
  EXPECT_EQ(tolerant->Breaks[0].Source, "m1");
  EXPECT_EQ(tolerant->Breaks[0].Line, 2);
  EXPECT_THAT(tolerant->Breaks[0].Detail, ::testing::StartsWith("malformed record: "));
  ASSERT_EQ(tolerant->Records.size(), 2u);
  EXPECT_EQ(tolerant->Records[1].Line, 3);
}

TEST(ReadChain, AnEditedRemovedOrReorderedRecordBreaksTheLinkAfterIt) {
  struct Case {
    const char* name;
    // Rewrites the lines of a chain of three records.
    void (*damage)(std::vector<std::string>&);
    int64_t line;  // of the reported break
    bool from_start;
  };
  const Case cases[] = {
      {"one byte of a middle record edited",
       [](std::vector<std::string>& l) { l[1].replace(l[1].find("T11"), 3, "T19"); }, 3, false},
      {"a middle record deleted", [](std::vector<std::string>& l) { l.erase(l.begin() + 1); }, 2, false},
      {"the first record deleted", [](std::vector<std::string>& l) { l.erase(l.begin()); }, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryTempDir tmp;
    ShareStoreFixture store(tmp.path());
    std::vector<ShareRecord> pushed;
    for (const char* at : {kShareT1, kShareT2, kShareT3}) {
      // The time also serves as the name behind the id, which gives the three records three
      // distinct revisions.
      pushed.push_back(store.PushRevision("m1", ShareTestPayload(ShareTestID(at), "shop", {}), at));
    }
    const std::string path = ShareChainPath(tmp.path(), "m1");
    std::vector<std::string> lines = ShareChainLines(path);
    c.damage(lines);
    ShareWriteLines(path, lines);

    auto strict = OpenShare(tmp.path());
    ASSERT_FALSE(strict.ok());
    EXPECT_THAT(strict.error().message(), ::testing::StartsWith(fmt::format("{}:{}: chain broken: record claims "
                                                                            "predecessor ",
                                                                            path, c.line)));
    EXPECT_THAT(strict.error().message(),
                HasSubstr("— a record was edited, removed or reordered"));
    if (c.from_start) {
      EXPECT_THAT(strict.error().message(), HasSubstr("the chain ends at (chain start) —"));
    }

    auto report = VerifyShare(tmp.path());
    ASSERT_TRUE(report.ok()) << report.error().message();
    // One break is expected, not a run of them: after a mismatch the reader goes on from the hash
    // of the line it has just read. A deleted record's entry file is still on disk, and it must
    // not be reported either.
    ASSERT_EQ(report->Problems.size(), 1u);
    const ShareProblem& p = report->Problems[0];
    EXPECT_EQ(p.Kind, "chain-break");
    EXPECT_EQ(p.Source, "m1");
    EXPECT_EQ(p.Line, c.line);
    EXPECT_EQ(p.Detail, strict.error().message().substr(path.size() + 1 + std::to_string(c.line).size() + 2));
    // The broken record is kept: its payload is still checked.
    EXPECT_EQ(report->Verified, static_cast<int64_t>(lines.size()));
  }
}

TEST(ReadChain, RefusesALineBeyondSixteenMiB) {
  HistoryTempDir tmp;
  ShareStoreFixture store(tmp.path());
  // The line holds 16 << 20 = 16777216 spaces before its line feed, so the limit itself is already
  // refused. A shorter line of spaces would be skipped as blank, which shows that the length is
  // checked first.
  store.AppendRaw("m1", std::string(16 << 20, ' ') + "\n");
  const std::string path = ShareChainPath(tmp.path(), "m1");
  for (const bool tolerant : {false, true}) {
    auto chain = readChain(path, "m1", tolerant);
    ASSERT_FALSE(chain.ok());
    EXPECT_THAT(chain.error().message(), ::testing::StartsWith("reading " + path + ": line 1 "));
  }
  // Verification names the chain and goes on.
  auto report = VerifyShare(tmp.path());
  ASSERT_TRUE(report.ok()) << report.error().message();
  ASSERT_EQ(report->Problems.size(), 1u);
  // A chain that cannot be read becomes a problem in the report and not a failure of the call,
  // unlike a missing or foreign marker.
  EXPECT_EQ(report->Problems[0].Kind, "tampered");
  EXPECT_THAT(report->Problems[0].Detail, ::testing::StartsWith("reading " + path + ": line 1 "));
}

TEST(CountLines, CountsAnUnterminatedLastLine) {
  struct Case {
    std::string data;
    int64_t want;
  };
  // The count is the number of line feeds, plus one if text follows the last of them: "a\nb" has
  // one line feed and a rest, giving 2, while "a\n\n" has two and no rest, also giving 2.
  for (const Case& c : {Case{"", 0}, Case{"\n", 1}, Case{"a", 1}, Case{"a\nb", 2}, Case{"a\n\n", 2}}) {
    EXPECT_EQ(countLines(c.data), c.want) << c.data;
  }
}

// A store of one source holding revision a, whose entry file tests damage.
struct ShareDamageStore {
  // Members are initialised in the order of their declaration, and each needs earlier ones: the
  // store takes the directory's path, and the record is pushed from the payload. Reordering them
  // would use members that are not yet built.
  HistoryTempDir tmp;
  ShareStoreFixture store{tmp.path()};
  SharePayload payload = ShareTestPayload(ShareTestID("a"), "shop", {ShareFactLine("api")});
  ShareRecord record = store.PushRevision("m1", payload, kShareT1);

  // Reads the store from disk on each call, so damage done after construction is seen. If opening
  // fails, the expectation is recorded and an empty Share lets the caller run on without
  // dereferencing a failed result.
  Share Open() const {
    auto share = OpenShare(tmp.path());
    EXPECT_TRUE(share.ok()) << share.error().message();
    return share.ok() ? *share : Share{};
  }
};

TEST(LoadPayload, ChecksTheDigestTheIdentityAndTheFactsHash) {
  const std::string a = ShareTestID("a");
  const std::string b = ShareTestID("b");
  struct Case {
    const char* name;
    void (*damage)(ShareDamageStore&);
    // The remaining marks are %G and %W for the digests found and recorded, %P for the entry's
    // path, and %H and %F for the facts hashes found and recorded. They are filled in below
    // because they depend on the temporary directory or the damaged file.
    std::string detail;  // with %A, %B for short ids; empty for a payload that loads
  };
  const Case cases[] = {
      {"sound", [](ShareDamageStore&) {}, ""},
      {"recompressed: the digest covers the uncompressed bytes",
       [](ShareDamageStore& s) {
         // Two gzip members in one file inflate to the same bytes.
         const std::string path = ShareEntryPath(s.store.dir(), s.payload.ID);
         auto json = Encode(s.payload);
         const std::string half = json->substr(0, 10);
         // A reader that stopped at the end of the first member would see ten bytes of JSON and
         // fail, so this case also requires inflating the members that follow.
         ShareStoreFixture::WriteFile(path, *gzipCompress(half) + *gzipCompress(json->substr(10)));
       },
       ""},
      {"altered bytes",
       [](ShareDamageStore& s) {
         // The epoch lies outside the facts hash, and the id stays the same, so the digest is the
         // one check that can notice this change. The new digest is dropped on purpose: the chain
         // record must keep the old one.
         SharePayload p = s.payload;
         p.Epoch = "ffffffffffff";
         s.store.PutPayload(p);
       },
       "the stored payload does not match the digest its chain record carries (got %G, want %W) — the file was "
       "altered after it was recorded"},
      {"another revision's payload",
       [](ShareDamageStore& s) {
         SharePayload other = s.payload;
         other.ID = ShareTestID("b");
         // Re-recorded under the digest of the swapped file, as an attacker would.
         const std::string digest = s.store.PutPayload(other, ShareEntryPath(s.store.dir(), s.payload.ID));
         std::vector<std::string> lines = ShareChainLines(ShareChainPath(s.store.dir(), "m1"));
         auto rec = DecodeRecord(lines[0]);
         // With the new digest recorded, the digest check passes and the comparison of ids has to
         // refuse the payload. The chain has a single record, so rewriting its line breaks no link
         // and the store still opens.
         rec->Payload = digest;
         ShareWriteLines(ShareChainPath(s.store.dir(), "m1"), {*EncodeRecord(*rec)});
       },
       "the payload at %P belongs to revision %B, not %A"},
      {"fact lines that do not match their hash",
       [](ShareDamageStore& s) {
         SharePayload p = s.payload;
         // A line is added while the stored facts hash keeps its old value. Recording the new
         // digest below gets the payload past the digest check, and its id is right, so the facts
         // hash is what fails.
         p.FactLines.push_back(ShareFactLine("db"));
         const std::string digest = s.store.PutPayload(p);
         auto rec = DecodeRecord(ShareChainLines(ShareChainPath(s.store.dir(), "m1"))[0]);
         rec->Payload = digest;
         ShareWriteLines(ShareChainPath(s.store.dir(), "m1"), {*EncodeRecord(*rec)});
       },
       "the payload's fact lines do not match its recorded facts hash (got %H, want %F) — the stored contents are "
       "damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShareDamageStore s;
    const std::string recorded = s.record.Payload;
    c.damage(s);
    const Share share = s.Open();
    auto got = share.LoadPayload(a);
    if (c.detail.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_THAT(got->FactLines, ElementsAre(ShareFactLine("api")));
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is(kErrTampered));
    const std::string path = ShareEntryPath(s.store.dir(), a);
    // Reading an entry file only inflates and decodes it, without comparing it to a record, so it
    // succeeds on the damaged payloads too and supplies the values the message should quote.
    auto read = ReadSharePayload(path);
    ASSERT_TRUE(read.ok());
    std::string want = "revision " + ShortID(a) + ": " + c.detail;
    // Replaces the first occurrence of a mark and leaves the text alone when the mark is absent,
    // so one list of calls serves all the cases. That is enough while no detail uses a mark twice.
    auto put = [&](std::string_view mark, const std::string& text) {
      if (auto at = want.find(mark); at != std::string::npos) want.replace(at, mark.size(), text);
    };
    put("%G", ShortID(ShareDigest(read->Bytes)));
    put("%W", ShortID(recorded));
    put("%P", path);
    put("%A", ShortID(a));
    put("%B", ShortID(b));
    put("%H", ShortID(HashLines(read->Payload.FactLines)));
    put("%F", ShortID(s.payload.FactsHash));
    EXPECT_EQ(got.error().message(), want);
  }
}

TEST(LoadPayload, AMissingPayloadIsPrunedWhenARecordSaysSoElseAGap) {
  ShareDamageStore s;
  std::filesystem::remove(ShareEntryPath(s.store.dir(), s.payload.ID));
  const std::string a = s.payload.ID;

  // With the record still in the chain and its file gone, the error must be a gap until some prune
  // record names this id.
  auto gap = s.Open().LoadPayload(a);
  ASSERT_FALSE(gap.ok());
  EXPECT_TRUE(gap.error().is(kErrGap));
  EXPECT_EQ(gap.error().message(), "revision " + ShortID(a) + " (recorded by m1) has no stored payload in " +
                                       s.store.dir() +
                                       " and no prune record covers it — a gap: the store is missing data it claims "
                                       "to hold");

  // The first prune names another id and must not match. The next two both cover this revision,
  // from sources other than m1 which recorded it, so a prune counts across the whole store.
  s.store.Prune("m2", {ShareTestID("other")}, kShareT2, "keep-last 9");
  s.store.Prune("m2", {a, ShareTestID("z")}, kShareT3, "keep-last 1");
  s.store.Prune("m3", {a}, kShareT3, "later");
  const Share share = s.Open();
  ASSERT_NE(share.PruneFor(a), nullptr);
  EXPECT_EQ(share.PruneFor(a)->Policy, "keep-last 1");  // the first in store order
  EXPECT_EQ(share.PruneFor(ShareTestID("none")), nullptr);
  auto pruned = share.LoadPayload(a);
  ASSERT_FALSE(pruned.ok());
  EXPECT_TRUE(pruned.error().is(kErrPruned));
  EXPECT_EQ(pruned.error().message(), "revision " + ShortID(a) +
                                          " was pruned from the shared store by m2 on 2024-05-01T12:00:00Z (policy "
                                          "keep-last 1) — removed by retention, not missing");

  // An id with no revision record is neither pruned nor a gap, since the store never claimed to
  // hold it, and it gets a message of its own.
  auto unknown = share.LoadPayload(ShareTestID("none"));
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(),
            "no revision " + ShortID(ShareTestID("none")) + " in the shared store at " + s.store.dir());
}

TEST(LoadPayload, RefusesIDsNotOfTheStoresFormBeforeTheyBecomePaths) {
  const std::string upper = "sha256:" + std::string(64, 'A');
  for (const std::string& id : {std::string("sha256:../../x"), upper}) {
    SCOPED_TRACE(id);
    HistoryTempDir tmp;
    ShareStoreFixture store(tmp.path());
    // A sound payload waits where the unchecked id would lead (for the
    // climbing id: outside the entries directory).
    const SharePayload p = ShareTestPayload(id, "shop", {ShareFactLine("api")});
    ShareRecord r;
    r.Kind = "revision";
    r.Repo = "shop";
    r.ID = id;
    // Digest, id and facts hash all agree with the record, so a loader without the check of the
    // id's form would accept this payload.
    r.Payload = store.PutPayload(p, ShareEntryPath(store.dir(), id));
    store.Append("m1", r);

    // Opening does not judge the form of ids; the refusal comes when a payload is asked for, and
    // verification reports it as a problem.
    auto share = OpenShare(tmp.path());
    ASSERT_TRUE(share.ok()) << share.error().message();
    auto got = share->LoadPayload(id);
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(got.error().is(kErrTampered));
    EXPECT_EQ(got.error().message(), "revision " + ShortID(id) + ": revision id " + base::quote(id) +
                                         " is not of the form the store writes (sha256: and 64 lowercase hex "
                                         "digits) — refusing to use it as a file name");

    auto report = VerifyShare(tmp.path());
    ASSERT_TRUE(report.ok());
    ASSERT_EQ(report->Problems.size(), 1u);
    EXPECT_EQ(report->Problems[0].Kind, "tampered");
    EXPECT_EQ(report->Problems[0].ID, id);
    EXPECT_EQ(report->Verified, 0);
  }
}

TEST(VerifyShare, ReportsEveryProblemInOrderAndCountsWhatIsSound) {
  HistoryTempDir tmp;
  ShareStoreFixture store(tmp.path());
  const SharePayload sound = ShareTestPayload(ShareTestID("sound"), "shop", {ShareFactLine("api")});
  const SharePayload pruned = ShareTestPayload(ShareTestID("pruned"), "shop", {});
  const SharePayload lost = ShareTestPayload(ShareTestID("lost"), "shop", {});
  const SharePayload damaged = ShareTestPayload(ShareTestID("damaged"), "shop", {});
  SharePayload split = ShareTestPayload(ShareTestID("split"), "shop", {});

  store.PushRevision("m1", sound, kShareT1);
  store.PushRevision("m1", pruned, kShareT1);
  const auto lost_record = store.PushRevision("m1", lost, kShareT1);
  store.PushRevision("m1", damaged, kShareT1);
  const auto split_m1 = store.PushRevision("m1", split, kShareT2);
  store.Prune("m1", {pruned.ID}, kShareT3, "keep-last 3");
  store.PushRevision("m2", sound, kShareT2);  // the same digest: one id, checked once
  // The new epoch changes the payload's bytes but not its id, so two sources now record one id
  // with different digests. The second push also overwrites the shared entry file, which can match
  // only one of them.
  split.Epoch = "ffffffffffff";
  const auto split_m2 = store.PushRevision("m2", split, kShareT2);
  // This one line causes two problems: its predecessor is not the head of m2, and no payload was
  // stored for its id.
  store.AppendRaw("m2", R"({"prev":"sha256:0000000000","kind":"revision","id":")" + ShareTestID("late") + "\"}\n");
  std::filesystem::remove(ShareEntryPath(tmp.path(), pruned.ID));
  std::filesystem::remove(ShareEntryPath(tmp.path(), lost.ID));
  ShareStoreFixture::WriteFile(ShareEntryPath(tmp.path(), damaged.ID), "not gzip");

  auto report = VerifyShare(tmp.path());
  ASSERT_TRUE(report.ok()) << report.error().message();
  EXPECT_EQ(report->Dir, tmp.path());
  EXPECT_THAT(report->Sources, ElementsAre("m1", "m2"));
  EXPECT_EQ(report->Revisions, 6);  // sound, pruned, lost, damaged, split, late
  // The six ids split into one verified, one pruned and four with a problem of their own. The
  // chain break is the fifth entry in the list.
  EXPECT_EQ(report->Verified, 1);
  EXPECT_EQ(report->Pruned, 1);
  EXPECT_FALSE(report->Clean());

  std::vector<std::string> kinds;
  for (const auto& p : report->Problems) kinds.push_back(p.Kind + " " + p.Source + " " + std::to_string(p.Line));
  EXPECT_THAT(kinds, ElementsAre("chain-break m2 3", "gap m1 0", "damaged m1 0", "divergent  0", "gap m2 0"));
  EXPECT_EQ(report->Problems[0].Detail,
            "chain broken: record claims predecessor 0000000, the chain ends at " + ShortID(split_m2.Hash) +
                " — a record was edited, removed or reordered");
  EXPECT_EQ(report->Problems[1].ID, lost.ID);
  EXPECT_EQ(report->Problems[1].Detail,
            (GapError{lost.ID, lost_record.Source, tmp.path()}.Message()));
  EXPECT_THAT(report->Problems[2].Detail,
              ::testing::StartsWith("reading " + ShareEntryPath(tmp.path(), damaged.ID) + ": "));
  EXPECT_EQ(report->Problems[3].ID, split.ID);
  EXPECT_EQ(report->Problems[3].Detail,
            "revision " + ShortID(split.ID) + " is recorded with different payload digests by different sources (" +
                ShortID(split_m1.Payload) + " by m1, " + ShortID(split_m2.Payload) +
                " by m2) — the same snapshot cannot have two contents");
}

TEST(ShareQueries, OrderRevisionsOldestFirstAndIgnoreRecordsOfOtherKinds) {
  HistoryTempDir tmp;
  ShareStoreFixture store(tmp.path());
  auto rev = [&](const std::string& source, const std::string& name, const char* at, const std::string& repo) {
    return store.PushRevision(source, ShareTestPayload(ShareTestID(name), repo, {}), at).ID;
  };
  // The newest revision is pushed first, so the order of lines in m1 differs from the order of
  // times.
  const std::string late = rev("m1", "late", kShareT3, "shop");
  const std::string m1_first = rev("m1", "m1-first", kShareT1, "shop");
  ShareRecord note;
  note.Kind = "annotation";
  note.Repo = "notes";
  // The note reuses a real revision's id under a repo of its own. It must add nothing to the
  // revisions, and "notes" must not show up among the repos.
  note.ID = ShareTestID("m1-first");
  store.Append("m1", note);
  const std::string m1_second = rev("m1", "m1-second", kShareT1, "shop");
  // Times have to be compared as instants: as text, this one would sort after 11:00Z although it
  // is an hour earlier.
  const std::string m0 = rev("m0", "m0", "2024-05-01T12:00:00+02:00", "web");  // 10:00Z
  // Same name and repo give the same id and the same payload bytes as in m1, so this is a repeat
  // and not a divergence. The push time is kept in the record, outside the payload.
  const std::string dup = rev("m0", "m1-second", kShareT2, "shop");

  auto share = OpenShare(tmp.path());
  ASSERT_TRUE(share.ok()) << share.error().message();
  auto ids = [](const std::vector<ShareRecord>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(r.ID + "@" + r.Source);
    return out;
  };
  // Without a repo argument the result keeps store order: m0 before m1, and within a chain the
  // order of lines, whatever the times are.
  EXPECT_THAT(ids(share->Revisions()),
              ElementsAre(m0 + "@m0", dup + "@m0", late + "@m1", m1_first + "@m1", m1_second + "@m1"));
  // Equal instants order by source, then by line within one source.
  EXPECT_THAT(ids(share->RevisionsFor("")),
              ElementsAre(m0 + "@m0", m1_first + "@m1", m1_second + "@m1", dup + "@m0", late + "@m1"));
  EXPECT_THAT(ids(share->RevisionsFor("web")), ElementsAre(m0 + "@m0"));
  EXPECT_THAT(share->Repos(), ElementsAre("shop", "web"));
  ASSERT_NE(share->RecordFor(m1_second), nullptr);
  EXPECT_EQ(share->RecordFor(m1_second)->Source, "m0");  // the first in store order
  EXPECT_EQ(share->RecordFor(m1_first)->Kind, "revision");

  auto report = VerifyShare(tmp.path());
  ASSERT_TRUE(report.ok());
  EXPECT_TRUE(report->Clean());
  // Five revision records name four ids, and the report counts ids.
  EXPECT_EQ(report->Revisions, 4);  // m1-second is recorded twice
}

TEST(LoadSnapshot, RebuildsTheSnapshotWithMetadataFromPayloadAndRecord) {
  HistoryTempDir tmp;
  ShareStoreFixture store(tmp.path());
  SharePayload p = ShareTestPayload(ShareTestID("a"), "github.com/acme/shop", {ShareFactLine("api"), ShareFactLine("db")},
                                    {R"({"title":"t","description":"","confidence":1,"evidence":null})"});
  p.Meta = ShareMeta{.TarvoVersion = "1.2.0",
                     .ExtractorVersion = "ev",
                     .ConfigHash = "ch",
                     .IgnoreGlobHash = "ig",
                     .Extractors = {"go"},
                     .Explainers = {"cycles"},
                     .Renderers = {},
                     .ProvidersRan = {"scip", "sbom"}};
  ShareRecord r;
  r.Kind = "revision";
  r.Repo = p.Repo;
  r.ID = p.ID;
  r.Payload = store.PutPayload(p);
  // The time and the git details exist only in the record, so the snapshot must take them from
  // there, and the tool versions and lists from the payload's meta.
  r.At = kShareT2;
  r.Git = facts::GitInfo{.ref = "main", .commit = "c0ffee", .dirty = false, .remote = "github.com/acme/shop"};
  r = store.Append("m1", r);

  auto share = OpenShare(tmp.path());
  ASSERT_TRUE(share.ok()) << share.error().message();
  auto snap = share->LoadSnapshot(share->Records[0]);
  ASSERT_TRUE(snap.ok()) << snap.error().message();
  // The first star opens the result and the second follows the pointer it holds; the reference is
  // valid as long as snap is.
  const facts::Snapshot& s = **snap;
  ASSERT_TRUE(s.facts.has_value());
  ASSERT_EQ(s.facts->size(), 2u);
  EXPECT_EQ((*s.facts)[1].name, "db");
  ASSERT_TRUE(s.insights.has_value());
  ASSERT_EQ(s.insights->size(), 1u);
  EXPECT_EQ((*s.insights)[0].title, "t");
  // The payload carries fact and insight lines but no artifacts, so they must read as absent and
  // not as an empty set.
  EXPECT_FALSE(s.artifacts.has_value());
  const facts::SnapshotMeta& m = s.meta;
  EXPECT_EQ(m.repo_path, "github.com/acme/shop");
  EXPECT_EQ(m.generated_at, kShareT2);
  EXPECT_EQ(m.snapshot_id, p.ID);
  // The counts have to come from the lines themselves, as this record was appended without a
  // summary.
  EXPECT_EQ(m.fact_count, 2);
  EXPECT_EQ(m.insight_count, 1);
  EXPECT_EQ(m.tarvo_version, "1.2.0");
  EXPECT_EQ(m.extractor_version, "ev");
  EXPECT_EQ(m.config_hash, "ch");
  EXPECT_EQ(m.ignore_glob_hash, "ig");
  EXPECT_EQ(m.extractors, facts::NullableStringList(facts::StringList{"go"}));
  EXPECT_EQ(m.explainers, facts::NullableStringList(facts::StringList{"cycles"}));
  // The payload keeps names of providers, and they return as entries in the same order.
  ASSERT_EQ(m.providers.size(), 2u);
  EXPECT_EQ(m.providers[0].name, "scip");
  EXPECT_EQ(m.providers[1].name, "sbom");
  ASSERT_TRUE(m.git.has_value());
  EXPECT_EQ(m.git->commit, "c0ffee");
  EXPECT_EQ(m.repo_label, "");

  // A fact line that does not decode names its index.
  SharePayload bad = ShareTestPayload(ShareTestID("b"), "shop", {ShareFactLine("a"), R"({"kind":"x","line":"7"})"});
  store.PushRevision("m1", bad, kShareT3);
  share = OpenShare(tmp.path());
  ASSERT_TRUE(share.ok());
  auto broken = share->LoadSnapshot(*share->RecordFor(bad.ID));
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error().message(), ::testing::StartsWith("decoding reconstructed fact 1: "));
}

}  // namespace
}  // namespace tarvo::history
