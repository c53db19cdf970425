/*
 * Builds a gzip-compressed pprof profile from two allocator totals and writes it to a file. The
 * Put helpers append protocol buffer fields to a string; a nested message is first built in a
 * string of its own, because its length goes before its content. Names are kept once in a string
 * table and referred to by index. WriteHeapProfile stamps the current time and hands the encoded
 * bytes to a file sink.
 */
#include "pkg/bootstrap/memprofile.h"

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/base/io.h"

namespace tarvo::bootstrap {
namespace {

// Protocol buffer wire types used by the profile message.
constexpr unsigned kVarint = 0;
// Length-delimited data: strings, nested messages and packed integer lists all use it.
constexpr unsigned kBytes = 2;

// Seven bits go in each byte, lowest first, with the top bit set on all but the last: 300 becomes
// 0xAC 0x02.
void PutVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// The low three bits hold the wire type: field 6 with kBytes gives 6 * 8 + 2 = 50, the single byte
// 0x32. Field numbers from 16 up would need a second byte.
void PutKey(std::string& out, unsigned field, unsigned wire) { PutVarint(out, (uint64_t{field} << 3) | wire); }

// A negative value takes ten bytes, since the cast gives a number with its top bit set.
void PutInt(std::string& out, unsigned field, int64_t v) {
  PutKey(out, field, kVarint);
  PutVarint(out, static_cast<uint64_t>(v));
}

void PutBytes(std::string& out, unsigned field, std::string_view bytes) {
  PutKey(out, field, kBytes);
  PutVarint(out, bytes.size());
  out.append(bytes);
}

void PutPacked(std::string& out, unsigned field, const std::vector<uint64_t>& values) {
  std::string packed;
  for (uint64_t v : values) PutVarint(packed, v);
  PutBytes(out, field, packed);
}

// Field numbers of the pprof profile.proto messages.
namespace profile {
constexpr unsigned kSampleType = 1, kSample = 2, kLocation = 4, kFunction = 5, kStringTable = 6,
                   kTimeNanos = 9, kPeriodType = 11, kComment = 13, kDefaultSampleType = 14;
}
namespace value_type {
constexpr unsigned kType = 1, kUnit = 2;
}
namespace sample {
constexpr unsigned kLocationId = 1, kValue = 2;
}
namespace location {
constexpr unsigned kId = 1, kLine = 4;
}
namespace line {
constexpr unsigned kFunctionId = 1;
}
namespace function {
constexpr unsigned kId = 1, kName = 2, kSystemName = 3;
}

class StringTable {
 public:
  // The format requires entry 0 to be the empty string, so real names start at index 1.
  StringTable() { strings_.emplace_back(); }
  // A linear search is enough for the handful of names here; a repeated string, such as "bytes",
  // gets its first index back.
  int64_t Index(std::string_view s) {
    for (size_t i = 0; i < strings_.size(); ++i) {
      if (strings_[i] == s) return static_cast<int64_t>(i);
    }
    strings_.emplace_back(s);
    return static_cast<int64_t>(strings_.size() - 1);
  }
  void WriteTo(std::string& out) const {
    for (const auto& s : strings_) PutBytes(out, profile::kStringTable, s);
  }

 private:
  std::vector<std::string> strings_;
};

std::string ValueType(StringTable& st, std::string_view type, std::string_view unit) {
  std::string m;
  PutInt(m, value_type::kType, st.Index(type));
  PutInt(m, value_type::kUnit, st.Index(unit));
  return m;
}

std::string Gzip(const std::string& data) {
  z_stream z{};
  // 16 added to the window bits asks for a gzip header and trailer.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can take all
  // the input and finish; the spare bytes are cut off afterwards.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace

std::string EncodeHeapProfile(const base::HeapFigures& stats, int64_t time_nanos) {
  struct Figure {
    std::string_view name;
    uint64_t bytes;
  };
  const Figure figures[] = {
      {"[malloc arenas]", stats.arena},
      {"[malloc mapped chunks]", stats.mapped},
  };

  StringTable st;
  std::string msg;
  const int64_t inuse_space = st.Index("inuse_space");
  std::string sample_type = ValueType(st, "inuse_space", "bytes");
  PutBytes(msg, profile::kSampleType, sample_type);

  // One function and location per figure, so that pprof lists them by name.
  std::string locations, functions;
  uint64_t id = 0;
  for (const auto& f : figures) {
    // Ids start at 1 because the format reserves 0. A function and its location can share a
    // number, as their ids are separate.
    ++id;
    std::string s;
    // A reader gets from the sample to its name in steps: location id, the line inside that
    // location, function id, then the name's index in the string table.
    PutPacked(s, sample::kLocationId, {id});
    PutPacked(s, sample::kValue, {f.bytes});
    PutBytes(msg, profile::kSample, s);

    std::string ln;
    PutInt(ln, line::kFunctionId, static_cast<int64_t>(id));
    std::string loc;
    PutInt(loc, location::kId, static_cast<int64_t>(id));
    PutBytes(loc, location::kLine, ln);
    PutBytes(locations, profile::kLocation, loc);

    std::string fn;
    const int64_t name = st.Index(f.name);
    PutInt(fn, function::kId, static_cast<int64_t>(id));
    PutInt(fn, function::kName, name);
    PutInt(fn, function::kSystemName, name);
    PutBytes(functions, profile::kFunction, fn);
  }
  msg.append(locations).append(functions);

  const int64_t comment = st.Index("heap figures read from the allocator; no per-site sampling");
  const int64_t default_type = inuse_space;
  std::string period_type = ValueType(st, "space", "bytes");
  // Everything that adds strings has to come before this call; a string registered later would
  // have an index with no entry in the profile. Fields may come in any order, so the table can
  // follow the samples and functions that lead to it.
  st.WriteTo(msg);
  PutInt(msg, profile::kTimeNanos, time_nanos);
  PutBytes(msg, profile::kPeriodType, period_type);
  PutInt(msg, profile::kComment, comment);
  PutInt(msg, profile::kDefaultSampleType, default_type);
  return Gzip(msg);
}

void WriteHeapProfile(const std::string& path, const base::HeapFigures& stats) {
  if (path.empty()) return;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string bytes =
      EncodeHeapProfile(stats, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  auto sink = base::FileSink::Create(path, 0666);
  if (!sink) return;
  if (!sink->Write(bytes)) return;
  (void)sink->Close();
}

}  // namespace tarvo::bootstrap
