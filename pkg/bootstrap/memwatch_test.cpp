/*
 * Tests the flag filter, the summary text and the heap profiles, using the real sampler thread and
 * real allocations. Report collects a watcher's output in a string, ParseSummary splits that into
 * numbers and trailing text, and ReadProfileStrings unpacks a profile far enough to list its
 * strings and count its samples. The main test holds a large block until the sampler has seen it
 * and frees it before reporting, so that the peak and the steady figure must differ.
 */
#include "pkg/bootstrap/memwatch.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/base/temp_tree_test.h"

namespace tarvo::bootstrap {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::string Report(MemWatch& w, int64_t facts) {
  std::string out;
  base::StringSink sink(out);
  w.Report(sink, facts);
  return out;
}

TEST(StartMemWatchFromArgs, StripsTheHiddenFlagsAndKeepsTheRestInOrder) {
  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> rest;
    bool active;
  };
  // The second row has no arguments at all, and the last shows a flag being swallowed as a path:
  // "--memprofile" takes "--memstats", which leaves just "x".
  const Case cases[] = {
      {{"--generate", "repo"}, {"--generate", "repo"}, false},
      {{}, {}, false},
      {{"--memstats", "check", "--json"}, {"check", "--json"}, true},
      {{"a", "--memprofile", "heap.pb.gz", "b"}, {"a", "b"}, true},
      // The argument after --memprofile is its path, whatever it looks like.
      {{"--memprofile", "--memstats", "x"}, {"x"}, true},
  };
  for (const auto& c : cases) {
    auto r = StartMemWatchFromArgs(c.in);
    ASSERT_TRUE(r.ok());
    EXPECT_THAT(r->args, ElementsAreArray(c.rest));
    EXPECT_EQ(r->watch.active(), c.active);
  }
}

TEST(StartMemWatchFromArgs, MemprofileWithoutAPathIsAnError) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--memprofile"},
                                               std::vector<std::string>{"--generate", "--memprofile"}}) {
    // In the second list the flag comes last after another argument, so the check has to look at
    // the position and not at the number of arguments.
    auto r = StartMemWatchFromArgs(args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "--memprofile needs a path, e.g. --memprofile heap.pb.gz");
  }
}

TEST(MemWatch, AbsentWatcherReportsNothing) {
  MemWatch none;
  EXPECT_EQ(Report(none, 7), "");
}

struct Summary {
  unsigned long long peak_mib, steady_mib, sys_mib, total_alloc_mib, mallocs, wall_ms;
  long long facts;
  std::string rest;  // what follows the summary line
};

// Reads the summary line of a report; nullopt when it is not one.
std::optional<Summary> ParseSummary(const std::string& out) {
  // end starts at -1 so that a match that breaks off before %n can be told from a complete one.
  Summary s{};
  int end = -1;
  // %n stores the number of characters consumed and is not counted in the result, so a full match
  // returns 7 for the seven numbers.
  const int n = std::sscanf(out.c_str(),
                            "[memwatch] peakHeapMiB=%llu steadyHeapMiB=%llu sysMiB=%llu totalAllocMiB=%llu "
                            "mallocs=%llu facts=%lld wallMs=%llu\n%n",
                            &s.peak_mib, &s.steady_mib, &s.sys_mib, &s.total_alloc_mib, &s.mallocs, &s.facts,
                            &s.wall_ms, &end);
  // A newline in a scanf format also matches no whitespace at all, so the character before end is
  // checked to make sure that the line really ended.
  if (n != 7 || end < 0 || out[static_cast<size_t>(end) - 1] != '\n') return std::nullopt;
  s.rest = out.substr(static_cast<size_t>(end));
  return s;
}

// Decompresses a gzip file and returns the strings of the profile's string
// table (field 6 of the top-level message), checking the wire format on the
// way. Samples are counted into *samples.
std::vector<std::string> ReadProfileStrings(const fs::path& path, int* samples) {
  std::ifstream in(path, std::ios::binary);
  const std::string gz((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(gz.size(), 2u);
  // These two bytes open every gzip stream.
  EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b") << path;

  // The output buffer is fixed at 65536 bytes. Inflating with Z_FINISH in one call reaches
  // Z_STREAM_END only if the whole profile fits, so a larger one fails the expectation below.
  std::string raw(1 << 16, '\0');
  z_stream z{};
  // 15 is the largest window size, and adding 16 tells zlib to expect a gzip header instead of a
  // zlib one.
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  z.next_out = reinterpret_cast<Bytef*>(raw.data());
  z.avail_out = static_cast<uInt>(raw.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  raw.resize(z.total_out);
  inflateEnd(&z);

  size_t pos = 0;
  // Reads a base-128 number, lowest seven bits first, until a byte below 0x80 ends it. The bytes
  // 0xAC 0x02 give 44 + (2 << 7) = 300. It moves pos, which the loop below shares.
  auto varint = [&] {
    uint64_t v = 0;
    for (int shift = 0; pos < raw.size(); shift += 7) {
      const auto b = static_cast<unsigned char>(raw[pos++]);
      v |= uint64_t{b & 0x7fu} << shift;
      if (b < 0x80) break;
    }
    return v;
  };
  std::vector<std::string> strings;
  *samples = 0;
  while (pos < raw.size()) {
    const uint64_t key = varint();
    // The low three bits are the wire type and the rest is the field number: a key of 0x32, or 50,
    // is field 6 with wire type 2.
    const unsigned field = static_cast<unsigned>(key >> 3), wire = key & 7;
    if (wire == 0) {
      varint();
    } else if (wire == 2) {
      const uint64_t len = varint();
      EXPECT_LE(pos + len, raw.size());
      if (field == 6) strings.push_back(raw.substr(pos, len));
      if (field == 2) ++*samples;
      pos += len;
    } else {
      ADD_FAILURE() << "unexpected wire type " << wire;
      // The length of any other wire type is not worked out here, so the next key could not be
      // found and the loop ends.
      break;
    }
  }
  return strings;
}

TEST(MemWatch, KeepsThePeakAndWritesPeakAndSteadyProfiles) {
  const base::TempTree tmp("memwatch");
  const fs::path dir = tmp.path();
  const std::string profile = (dir / "heap.pb.gz").string();
  auto started = StartMemWatchFromArgs({"--memprofile", profile, "--generate"});
  ASSERT_TRUE(started.ok());
  MemWatch& watch = started->watch;

  // 64 << 20 is 67108864 bytes, exactly the 64 MiB that the summary is compared with below.
  constexpr size_t kBlock = size_t{64} << 20;
  {
    auto block = std::make_unique<char[]>(kBlock);
    // Writing to the whole block makes the system back it with real memory.
    std::memset(block.get(), 1, kBlock);
    // Wait for the sampler to see the block (it samples every 10 ms at first).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (watch.peak() < kBlock && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A timed-out wait also ends the loop, so the peak is checked again. The block is freed at the
    // closing brace, before the report.
    ASSERT_GE(watch.peak(), kBlock);
  }

  const std::string out = Report(watch, 42);
  const auto summary = ParseSummary(out);
  ASSERT_TRUE(summary) << out;
  EXPECT_GE(summary->peak_mib, 64u);
  EXPECT_LT(summary->steady_mib, 64u);
  EXPECT_EQ(summary->total_alloc_mib, 0u);
  EXPECT_EQ(summary->mallocs, 0u);
  EXPECT_EQ(summary->facts, 42);
  EXPECT_EQ(summary->rest, "[memwatch] wrote " + profile + " (peak) and " + profile + ".final (steady state)\n");

  for (const auto& p : {fs::path(profile), fs::path(profile + ".final")}) {
    ASSERT_TRUE(fs::exists(p)) << p;
    int samples = 0;
    const auto strings = ReadProfileStrings(p, &samples);
    ASSERT_FALSE(strings.empty());
    EXPECT_EQ(strings.front(), "");
    EXPECT_THAT(strings, ::testing::IsSupersetOf({"inuse_space", "bytes", "[malloc arenas]"}));
    // Both profiles must carry the same number of samples, whatever the heap size was.
    EXPECT_EQ(samples, 2);
  }
}

TEST(MemWatch, UnwritableProfilesAreSkippedButStillNamed) {
  const base::TempTree tmp("memwatch");
  const fs::path dir = tmp.path();
  // The "missing" directory is never created, so neither profile can be opened. Report names both
  // all the same, because it looks only at whether a path was given.
  const std::string profile = (dir / "missing" / "heap.pb.gz").string();
  MemWatch watch = StartMemWatch(profile);
  const std::string out = Report(watch, 0);
  EXPECT_NE(out.find("[memwatch] wrote " + profile + " (peak) and " + profile + ".final (steady state)\n"),
            std::string::npos)
      << out;
  // Listing the parent shows that no file and no "missing" directory was created on the way.
  EXPECT_THAT(std::vector<fs::path>(fs::directory_iterator(dir), fs::directory_iterator()), IsEmpty());
}

TEST(MemWatch, WithoutProfilesPrintsOnlyTheSummary) {
  MemWatch watch = StartMemWatch("");
  const std::string out = Report(watch, 3);
  const auto summary = ParseSummary(out);
  ASSERT_TRUE(summary) << out;
  EXPECT_EQ(summary->facts, 3);
  EXPECT_EQ(summary->rest, "");
}

}  // namespace
}  // namespace tarvo::bootstrap
