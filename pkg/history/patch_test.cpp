#include "pkg/history/patch.h"

#include <zlib.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/base/sha256.h"
#include "internal/base/temp_tree_test.h"
#include "pkg/history/blobs.h"
#include "pkg/history/gzip.h"
#include "pkg/history/revision_view.h"

namespace tarvo::history {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using PatchLines = std::vector<std::string>;

constexpr std::string_view kMagicLine = "tarvo-history-revision 1\n";

std::string receiptJSON(const facts::Receipt& r) {
  std::string out;
  base::JsonWriter w(out);
  facts::WriteJSON(w, r);
  return out;
}

// A revision's bytes up to its body, with a receipt of the given id.
std::string revisionHead(std::string_view id) {
  facts::Receipt r;
  r.snapshot_id = std::string(id);
  const std::string json = receiptJSON(r);
  return std::string(kMagicLine) + "facts sha256:f\nreceipt " + std::to_string(json.size()) + "\n" + json + "\n";
}

TEST(Patch, ComputeThenApplyGivesTheChildSorted) {
  struct Case {
    PatchLines parent, child, del, add;
  };
  const std::vector<Case> cases = {
      {{"a", "a", "b"}, {"a", "b", "b"}, {"a"}, {"b"}},
      {{}, {"y", "x"}, {}, {"x", "y"}},
      {{"b", "a"}, {}, {"a", "b"}, {}},
      {{"c", "a", "b"}, {"b", "c", "a"}, {}, {}},
      {{"x", "x", "x"}, {"x"}, {"x", "x"}, {}},
      {{"m", "b"}, {"z", "b", "a", "a"}, {"m"}, {"a", "a", "z"}},
  };
  for (const Case& c : cases) {
    const Patch p = ComputePatch(c.parent, c.child);
    EXPECT_EQ(p.Del, c.del);
    EXPECT_EQ(p.Add, c.add);
    // The writer's form over sorted views agrees, size and all.
    PatchLines parent = c.parent, child = c.child;
    std::sort(parent.begin(), parent.end());
    std::sort(child.begin(), child.end());
    const PatchView v = computePatchView(LineViews(parent.begin(), parent.end()), LineViews(child.begin(), child.end()));
    EXPECT_EQ(toStrings(v.Del), c.del);
    EXPECT_EQ(toStrings(v.Add), c.add);
    EXPECT_EQ(patchViewSize(v), p.Size());
    EXPECT_EQ(p.Empty(), c.del.empty() && c.add.empty());
    PatchLines want = c.child;
    std::sort(want.begin(), want.end());
    auto got = p.Apply(c.parent);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, want);
  }
}

TEST(Patch, SizeCountsSignAndLineFeed) {
  Patch p;
  p.Del = {"ab"};
  p.Add = {"c", ""};
  EXPECT_EQ(p.Size(), 4 + 3 + 2);
}

TEST(Patch, ApplyRefusesALineTheParentLacks) {
  const std::string long_line(100, 'x');
  Patch p;
  p.Del = {long_line};
  auto got = p.Apply({"a"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "patch removes a line the parent does not have (" + std::string(80, 'x') +
                                       "…) — applied to the wrong parent");

  // One copy in the parent cannot be removed twice.
  p.Del = {"a", "a"};
  got = p.Apply({"a", "b"});
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), HasSubstr("does not have (a)"));

  // Out of order, the first missing line of Del's own order is named.
  p.Del = {"z", "c"};
  got = p.Apply({"a"});
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), HasSubstr("does not have (z)"));
}

TEST(Patch, HashLinesDigestsEachLineWithALineFeed) {
  EXPECT_EQ(HashLines({"a", "b"}), "sha256:" + base::sha256_hex("a\nb\n"));
  EXPECT_EQ(HashLines({}), "sha256:" + base::sha256_hex(""));
  // PatchLines longer than the digest's block go through whole.
  const std::string big(200'000, 'q');
  EXPECT_EQ(HashLines({"s", big, "t"}), "sha256:" + base::sha256_hex("s\n" + big + "\nt\n"));
}

TEST(Revision, EncodeWritesTheFileFormat) {
  Revision r;
  r.Parent = "sha256:p";
  r.FactsHash = "sha256:f";
  r.Receipt.snapshot_id = "sha256:id";
  r.Facts.Del = {"b"};
  r.Facts.Add = {"b", "a"};
  r.Insights.Add = {"i"};
  std::string out = "kept";
  ASSERT_TRUE(Encode(r, out).ok());
  const std::string json = receiptJSON(r.Receipt);
  EXPECT_EQ(out, "kept" + std::string(kMagicLine) + "parent sha256:p\nfacts sha256:f\nreceipt " +
                     std::to_string(json.size()) + "\n" + json + "\nfacts\n+a\n+b\n-b\ninsights\n+i\n");

  // Member 1 has no parent line.
  r.Parent.clear();
  out.clear();
  ASSERT_TRUE(Encode(r, out).ok());
  EXPECT_THAT(out, ::testing::StartsWith(std::string(kMagicLine) + "facts sha256:f\n"));
}

// The writer encodes from views; the bytes must be those of Encode.
TEST(Revision, EncodeOfViewsWritesTheSameBytes) {
  Revision r;
  r.Parent = "sha256:p";
  r.FactsHash = "sha256:f";
  r.Receipt.snapshot_id = "sha256:id";
  r.Facts.Del = {"a", "b", "b", "d"};
  r.Facts.Add = {"b", "c", "d", "d"};
  r.Insights.Del = {"x"};
  r.Insights.Add = {"w", "x"};
  for (const bool member_one : {false, true}) {
    if (member_one) r.Parent.clear();
    RevisionView v;
    v.Parent = r.Parent;
    v.FactsHash = r.FactsHash;
    v.Receipt = r.Receipt;
    v.Facts = {LineViews(r.Facts.Del.begin(), r.Facts.Del.end()), LineViews(r.Facts.Add.begin(), r.Facts.Add.end())};
    v.Insights = {LineViews(r.Insights.Del.begin(), r.Insights.Del.end()),
                  LineViews(r.Insights.Add.begin(), r.Insights.Add.end())};
    std::string want, got;
    ASSERT_TRUE(Encode(r, want).ok());
    ASSERT_TRUE(encodeRevisionView(v, got).ok());
    EXPECT_EQ(got, want);
  }
}

// The image of a revision is encodeRevisionView's bytes, any range of them
// written alone, and compressed a member at a time it gives gzipCompress's
// bytes of the whole, also past the size where members are compressed at
// once.
TEST(Revision, ImageWritesEveryRangeOfTheEncodingAndCompressesAlike) {
  std::vector<std::string> del = {"a", "b", "bb", "d"}, add = {"b", "c", "d", "dd", ""};
  for (int i = 0; i < 120000; ++i) add.push_back(fmt::format("{{\"kind\":\"symbol\",\"name\":\"n{:08d}\",\"pad\":\"{:060d}\"}}", i, i));
  std::sort(add.begin(), add.end());
  const std::vector<std::string> idel = {"x"}, iadd = {"w", "x"};
  for (const bool member_one : {false, true}) {
    for (const size_t adds : {size_t{5}, add.size()}) {
      RevisionView v;
      v.Parent = member_one ? "" : "sha256:p";
      v.FactsHash = "sha256:f";
      v.Receipt.snapshot_id = "sha256:id";
      std::vector<std::string> some(add.begin(), add.begin() + static_cast<std::ptrdiff_t>(adds));
      std::sort(some.begin(), some.end());
      v.Facts = {LineViews(del.begin(), del.end()), LineViews(some.begin(), some.end())};
      v.Insights = {LineViews(idel.begin(), idel.end()), LineViews(iadd.begin(), iadd.end())};
      std::string want;
      ASSERT_TRUE(encodeRevisionView(v, want).ok());
      auto image = RevisionImage::Of(v);
      ASSERT_TRUE(image.ok());
      ASSERT_EQ(image->size(), want.size());
      if (adds < 10) {
        for (size_t b = 0; b <= want.size(); ++b) {
          for (size_t e = b; e <= want.size() + 1; ++e) {
            std::string got = "<";
            image->Append(b, e, got);
            ASSERT_EQ(got, "<" + want.substr(b, e - b)) << b << " " << e;
          }
        }
      }
      auto whole = gzipCompress(want);
      auto pieces = gzipCompressImage(image->size(), [&](size_t b, size_t e, std::string& out) {
        image->Append(b, e, out);
      });
      ASSERT_TRUE(whole.ok() && pieces.ok());
      EXPECT_TRUE(*pieces == *whole) << want.size() << " bytes";
    }
  }
}

// Images compressed at once share the workers; each still gives the bytes
// it gives alone and inflates back to its data.
TEST(Revision, ImagesCompressedAtOnceGiveTheirOwnBytes) {
  std::vector<std::string> images(4);
  for (size_t k = 0; k < images.size(); ++k) {
    for (int i = 0; images[k].size() < (size_t{9} << 20) + k * 1000003; ++i) {
      images[k] += fmt::format("{{\"image\":{},\"n\":{:09d}}}\n", k, i * (k + 3));
    }
  }
  std::vector<std::string> alone;
  for (const std::string& data : images) {
    auto packed = gzipCompress(data);
    ASSERT_TRUE(packed.ok());
    alone.push_back(std::move(*packed));
  }
  std::vector<base::Result<std::string>> together(images.size(), base::Error("not run"));
  std::vector<std::thread> threads;
  for (size_t k = 0; k < images.size(); ++k) {
    threads.emplace_back([&, k] {
      together[k] = gzipCompressImage(images[k].size(), [&images, k](size_t b, size_t e, std::string& out) {
        out.append(images[k], b, e - b);
      });
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t k = 0; k < images.size(); ++k) {
    ASSERT_TRUE(together[k].ok()) << k;
    EXPECT_TRUE(*together[k] == alone[k]) << k;
    auto back = gzipDecompress(*together[k]);
    ASSERT_TRUE(back.ok()) << k;
    EXPECT_TRUE(*back == images[k]) << k;
  }
}

TEST(Revision, DecodeReadsBackWhatEncodeWrote) {
  Revision r;
  r.Parent = "sha256:p";
  r.FactsHash = "sha256:f";
  r.Receipt.snapshot_id = "sha256:id";
  r.Receipt.repo_path = "/src/shop";
  r.Facts = {{"gone"}, {"a b", "c\td"}};
  r.Insights = {{}, {"{\"title\":\"t\"}"}};
  std::string bytes;
  ASSERT_TRUE(Encode(r, bytes).ok());
  auto got = DecodeRevision(bytes);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->Parent, r.Parent);
  EXPECT_EQ(got->FactsHash, r.FactsHash);
  EXPECT_EQ(got->Receipt.snapshot_id, "sha256:id");
  EXPECT_EQ(got->Receipt.repo_path, "/src/shop");
  EXPECT_EQ(got->Facts.Del, r.Facts.Del);
  EXPECT_EQ(got->Facts.Add, r.Facts.Add);
  EXPECT_TRUE(got->Insights.Del.empty());
  EXPECT_EQ(got->Insights.Add, r.Insights.Add);
}

TEST(Revision, DecodeAcceptsLooseButValidLayouts) {
  // Header keys in any order, a repeated key overwriting, blank and CRLF
  // lines, repeated sections and unsorted lines.
  facts::Receipt receipt;
  const std::string json = receiptJSON(receipt);
  const std::string bytes = std::string(kMagicLine) + "facts sha256:old\nparent sha256:p\nfacts sha256:f\nreceipt " +
                            std::to_string(json.size()) + "\n" + json + "\n\nfacts\r\n+b\r\n\n+a\ninsights\n-y\n" +
                            "facts\n-z\n+c";
  auto got = DecodeRevision(bytes);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->Parent, "sha256:p");
  EXPECT_EQ(got->FactsHash, "sha256:f");
  EXPECT_THAT(got->Facts.Add, ElementsAre("a", "b", "c"));
  EXPECT_THAT(got->Facts.Del, ElementsAre("z"));
  EXPECT_THAT(got->Insights.Del, ElementsAre("y"));
}

TEST(Revision, DecodeErrors) {
  const std::string body = revisionHead("sha256:x");
  struct Case {
    std::string name;
    std::string bytes;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"other first line", "hello world\nfacts x\n", R"(not an tarvo history revision (got "hello world"))"},
      {"no line feed at all", std::string(50, 'x'),
       "not an tarvo history revision (got \"" + std::string(40, 'x') + "…\")"},
      {"empty", "", R"(not an tarvo history revision (got ""))"},
      {"unknown key", std::string(kMagicLine) + "colour blue\n", R"(unknown header field "colour")"},
      {"no receipt", std::string(kMagicLine) + "facts sha256:f\n", "truncated header: EOF"},
      {"bad length", std::string(kMagicLine) + "receipt ten\n", R"(bad receipt length "ten": parsing "ten": invalid syntax)"},
      {"negative length", std::string(kMagicLine) + "receipt -3\n{}\n", R"(bad receipt length "-3")"},
      {"short receipt", std::string(kMagicLine) + "receipt 100\n{}\n", "truncated receipt: unexpected EOF"},
      {"nothing after length", std::string(kMagicLine) + "receipt 2\n", "truncated receipt: EOF"},
      {"receipt not ended", std::string(kMagicLine) + "receipt 2\n{}", "truncated after receipt: EOF"},
      {"receipt not JSON", std::string(kMagicLine) + "receipt 2\n{x\n", "parsing receipt: "},
      {"line before section", body + "+a\n", "patch line before any section header"},
      {"bad sign", body + "facts\n*a\n", "patch line starts with '*', want '+' or '-'"},
      {"bad byte", body + "insights\n\xff\n", "patch line starts with '\u00ff', want '+' or '-'"},
      {"long line", body + "facts\n+" + std::string(10'485'760, 'l') + "\n", "reading patch: "},
  };
  for (const Case& c : cases) {
    auto got = DecodeRevision(c.bytes);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_THAT(got.error().message(), ::testing::StartsWith(c.want)) << c.name;
  }
  // A line at the limit is accepted.
  auto got = DecodeRevision(body + "facts\n+" + std::string(10'485'759, 'l') + "\n");
  EXPECT_TRUE(got.ok()) << got.error().message();
}

class RevisionFileTest : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  const base::TempTree tmp_{"tarvo-patch-test"};
  const std::filesystem::path dir_ = tmp_.path();
};

TEST_F(RevisionFileTest, GzipRoundTrips) {
  std::string big;
  for (int i = 0; i < 100'000; ++i) big += "line " + std::to_string(i) + "\n";
  for (const std::string& data : {std::string(), std::string("x"), big}) {
    auto packed = gzipCompress(data);
    ASSERT_TRUE(packed.ok());
    EXPECT_EQ((*packed)[0], '\x1f');
    auto back = gzipDecompress(*packed);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, data);
  }
  // Concatenated members read as one stream.
  auto a = gzipCompress("ab");
  auto b = gzipCompress("cd");
  auto joined = gzipDecompress(*a + *b);
  ASSERT_TRUE(joined.ok());
  EXPECT_EQ(*joined, "abcd");
  // A cut stream is an error, never a short success.
  EXPECT_FALSE(gzipDecompress(std::string_view(*gzipCompress(big)).substr(0, 200)).ok());
}

// Data in the shape of a full image, past the size that is compressed in
// pieces.
std::string largeImage();

TEST_F(RevisionFileTest, GzipStopsAtItsBoundWhateverTheLengthsClaim) {
  // One member, and members that carry their (true) lengths.
  const std::string small(size_t{1} << 20, '\0');
  const std::string image = largeImage();
  for (const std::string* data : {&small, &image}) {
    auto packed = gzipCompress(*data);
    ASSERT_TRUE(packed.ok());
    auto whole = gzipDecompress(*packed, data->size());
    ASSERT_TRUE(whole.ok()) << whole.error().message();
    EXPECT_EQ(whole->size(), data->size());

    auto cut = gzipDecompress(*packed, data->size() - 1);
    ASSERT_FALSE(cut.ok());
    EXPECT_TRUE(cut.error().is(kErrInflatedTooLarge)) << cut.error().message();

    std::string streamed;
    size_t pieces = 0;
    ASSERT_TRUE(gzipInflateEach(*packed, data->size(), [&](std::string_view piece) {
                  streamed.append(piece);
                  ++pieces;
                }).ok());
    EXPECT_EQ(streamed, *data);
    EXPECT_GT(pieces, 1u) << "handed over in pieces, never whole";
    const base::Status stopped = gzipInflateEach(*packed, 1000, [](std::string_view) {});
    EXPECT_TRUE(stopped.error().is(kErrInflatedTooLarge));
  }
}

std::string largeImage() {
  std::string big;
  for (int i = 0; big.size() < (size_t{21} << 20); ++i) {
    big += "{\"kind\":\"symbol\",\"name\":\"pkg" + std::to_string(i % 977) + ".F" + std::to_string(i) + "\"}\n";
  }
  return big;
}

// What zlib's own inflate makes of data, member after member, as any gzip
// reader would read it: the bytes, how many members it met, and whether it
// read the data to its end without an error.
struct PlainInflate {
  std::string out;
  int members = 0;
  bool clean = false;
};

PlainInflate plainInflate(std::string_view data) {
  PlainInflate r;
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return r;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  char buf[1 << 16];
  while (true) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    r.out.append(buf, sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END) {
      ++r.members;
      if (zs.avail_in == 0) {
        r.clean = true;
        break;
      }
      inflateReset(&zs);
    } else if (rc != Z_OK) {
      break;
    }
  }
  inflateEnd(&zs);
  return r;
}

std::string singleStreamGzip(std::string_view data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The members of a file as their headers' length fields lay them out.
std::vector<size_t> memberStarts(const std::string& packed) {
  std::vector<size_t> starts;
  size_t at = 0;
  while (at + 20 <= packed.size()) {
    const auto* b = reinterpret_cast<const unsigned char*>(packed.data() + at);
    if (b[3] != 4 || b[12] != 'T' || b[13] != 'S') break;
    starts.push_back(at);
    at += size_t{b[16]} | size_t{b[17]} << 8 | size_t{b[18]} << 16 | size_t{b[19]} << 24;
  }
  EXPECT_EQ(at, packed.size()) << "the length fields do not tile the file";
  return starts;
}

// Large data becomes several standard gzip members: a plain inflate reads
// them in turn to the end, and each one inflates on its own from where its
// predecessor's length field puts it.
TEST_F(RevisionFileTest, LargeDataIsIndependentMembersAnyGzipReaderReads) {
  const std::string big = largeImage();
  auto packed = gzipCompress(big);
  ASSERT_TRUE(packed.ok());
  EXPECT_LT(packed->size(), big.size() / 4);

  const PlainInflate plain = plainInflate(*packed);
  EXPECT_TRUE(plain.clean);
  EXPECT_GT(plain.members, 1);
  EXPECT_TRUE(plain.out == big);

  const std::vector<size_t> starts = memberStarts(*packed);
  ASSERT_EQ(starts.size(), static_cast<size_t>(plain.members));
  const size_t last = starts.back();
  const PlainInflate alone = plainInflate(std::string_view(*packed).substr(last));
  EXPECT_TRUE(alone.clean);
  EXPECT_TRUE(big.ends_with(alone.out));

  auto back = gzipDecompress(*packed);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_TRUE(*back == big);
}

// Data below the size of several members is still deflated a slice at a
// time on the workers, joined into one plain member with zlib's own header
// that zlib reads as one stream, about as small as one deflate of it. Sizes
// at a slice's edges included.
TEST_F(RevisionFileTest, SlicedDataIsOnePlainMemberAnyGzipReaderReads) {
  const std::string big = largeImage();
  for (const size_t size : {size_t{512} << 10, (size_t{512} << 10) + 1, size_t{3} << 20, (size_t{8} << 20) - 1}) {
    SCOPED_TRACE(size);
    const std::string data = big.substr(0, size);
    auto packed = gzipCompress(data);
    ASSERT_TRUE(packed.ok());
    const std::string zlib = singleStreamGzip(data);
    EXPECT_EQ(packed->substr(0, 10), zlib.substr(0, 10));
    EXPECT_LT(packed->size(), zlib.size() + zlib.size() / 50);
    const PlainInflate plain = plainInflate(*packed);
    EXPECT_TRUE(plain.clean);
    EXPECT_EQ(plain.members, 1);
    EXPECT_TRUE(plain.out == data);
    auto back = gzipDecompress(*packed);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_TRUE(*back == data);
  }
}

// Files of other writers: one stream, members without length fields after
// ours, or a length field that lies, all read as a reading in turn does.
TEST_F(RevisionFileTest, LargeFilesOfOtherWritersStillRead) {
  const std::string big = largeImage();
  const std::string ours = *gzipCompress(big);
  std::string lying = ours;
  const size_t second = memberStarts(ours).at(1);
  lying[second + 18] = static_cast<char>(lying[second + 18] + 1);  // claims 64 KiB more

  struct Case {
    std::string name;
    std::string packed;
    std::string want;
  };
  const Case cases[] = {
      {"one stream", singleStreamGzip(big), big},
      {"ours, then a plain member", ours + singleStreamGzip("tail\n"), big + "tail\n"},
      {"a plain member, then ours", singleStreamGzip("head\n") + ours, "head\n" + big},
      {"a lying length field", lying, big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto back = gzipDecompress(c.packed);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_TRUE(*back == c.want);
  }
}

// A file whose size its members do not tell (another writer's members, one
// after another) is held in exactly its room once it outgrows what it
// claims, and one past the bound is refused holding nothing: a file of
// another size than it claims costs no more memory than its bytes.
TEST_F(RevisionFileTest, AStreamOfUnclaimedSizeIsHeldInExactlyItsRoom) {
  const std::string third(size_t{24} << 20, '\0');
  const std::string member = singleStreamGzip(third);
  const std::string packed = member + member + member;  // its trailer claims a third
  std::string whole;
  ASSERT_TRUE(gzipDecompressInto(packed, whole).ok());
  EXPECT_EQ(whole.size(), 3 * third.size());
  EXPECT_LT(whole.capacity(), whole.size() + (size_t{1} << 20));

  std::string refused;
  const base::Status past = gzipDecompressInto(packed, refused, 3 * third.size() - 1);
  ASSERT_FALSE(past.ok());
  EXPECT_TRUE(past.error().is(kErrInflatedTooLarge)) << past.error().message();
  EXPECT_EQ(refused.size(), 0u);
  EXPECT_LT(refused.capacity(), size_t{1} << 20);
}

// A damaged member is damage however the members are read: the error is
// the one a reading in turn meets, and what comes before it is given whole.
TEST_F(RevisionFileTest, DamagedMemberOfALargeFileIsReportedAsDamage) {
  const std::string big = largeImage();
  const std::string packed = *gzipCompress(big);
  const std::vector<size_t> starts = memberStarts(packed);
  ASSERT_GE(starts.size(), 4u);

  std::string flipped = packed;
  flipped[(starts[2] + starts[3]) / 2] ^= 0x55;
  std::string bad_crc = packed;
  bad_crc[starts[3] - 8] ^= 0x01;
  const std::string cut = packed.substr(0, (starts[2] + starts[3]) / 2);

  struct Case {
    std::string name;
    const std::string& data;
    std::string message;  // empty: any damage message
    bool garbage_possible;
  };
  const Case cases[] = {
      {"a flipped byte", flipped, "", true},
      {"a bad checksum", bad_crc, "gzip: invalid checksum", false},
      {"a cut file", cut, "unexpected EOF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    const base::Status st = gzipDecompressInto(c.data, out);
    ASSERT_FALSE(st.ok());
    EXPECT_FALSE(plainInflate(c.data).clean);
    if (!c.message.empty()) {
      EXPECT_EQ(st.error().message(), c.message);
    }
    // The two members before the damaged one are given whole.
    ASSERT_GE(out.size(), size_t{8} << 20);
    EXPECT_TRUE(std::string_view(out).substr(0, size_t{8} << 20) == std::string_view(big).substr(0, size_t{8} << 20));
    if (!c.garbage_possible) {
      EXPECT_TRUE(big.starts_with(out));
    }
  }
}

TEST_F(RevisionFileTest, ReadRevisionFile) {
  Revision r;
  r.FactsHash = "sha256:f";
  r.Receipt.snapshot_id = "sha256:id";
  r.Facts.Add = {"a", "b"};
  std::string bytes;
  ASSERT_TRUE(Encode(r, bytes).ok());
  const std::string packed = *gzipCompress(bytes);

  auto got = ReadRevisionFile(put("good.rev.gz", packed));
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_THAT(got->Facts.Add, ElementsAre("a", "b"));
  EXPECT_EQ(got->Receipt.snapshot_id, "sha256:id");

  got = ReadRevisionFile((dir_ / "missing.rev.gz").string());
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(got.error().is(kErrContentsGone));

  const std::string plain = put("plain.rev.gz", bytes);
  got = ReadRevisionFile(plain);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "reading " + plain + ": gzip: invalid header");

  // The decoder's errors name the file.
  const std::string other = put("other.rev.gz", *gzipCompress("something else\n"));
  got = ReadRevisionFile(other);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), other + R"(: not an tarvo history revision (got "something else"))");

  // A revision that inflates past the reader's bound (4 GiB for show and
  // blame) is refused before more of it is held.
  std::string padded = bytes;
  padded.append(size_t{1} << 20, '\n');  // blank lines a decoder would skip
  const std::string bomb = put("bomb.rev.gz", *gzipCompress(padded));
  auto bounded = readRevisionFileView(bomb, size_t{1} << 20);
  ASSERT_FALSE(bounded.ok());
  EXPECT_TRUE(bounded.error().is(kErrInflatedTooLarge)) << bounded.error().message();
  EXPECT_THAT(bounded.error().message(), ::testing::StartsWith("reading " + bomb + ": "));
  EXPECT_TRUE(readRevisionFileView(bomb, padded.size()).ok());

  // A stream cut inside the header reports the cut where the header ends.
  const std::string cut = put("cut.rev.gz", packed.substr(0, packed.size() - 8));
  got = ReadRevisionFile(cut);
  ASSERT_FALSE(got.ok());
  EXPECT_THAT(got.error().message(), ::testing::StartsWith(cut + ": "));
  EXPECT_THAT(got.error().message(), HasSubstr("unexpected EOF"));
}

}  // namespace
}  // namespace tarvo::history
