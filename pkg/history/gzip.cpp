#include "pkg/history/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "internal/base/cancel.h"
#include "internal/parallel/map_files.h"

namespace tarvo::history {
namespace {

// gzip window bits: the largest window with the gzip wrapper.
constexpr int kGzipWindowBits = 15 + 16;
constexpr size_t kGzipHeaderSize = 10;
// Deflate cannot shrink data by more than about 1032:1; a larger claimed
// size is not trusted for the first allocation.
constexpr uint64_t kMaxDeflateRatio = 1032;
// zlib counts its buffers in uInt; larger inputs are fed in pieces.
constexpr size_t kZlibChunk = size_t{1} << 30;

base::Error gzipDataError(const z_stream& zs) {
  const std::string_view msg = zs.msg ? zs.msg : "";
  if (msg == "incorrect data check" || msg == "incorrect length check") {
    return base::Error("gzip: invalid checksum");
  }
  if (msg == "incorrect header check" || msg == "unknown compression method" ||
      msg == "unknown header flags set" || msg == "header crc mismatch") {
    return base::Error("gzip: invalid header");
  }
  return base::Error(msg.empty() ? std::string("flate: corrupt input") : "flate: " + std::string(msg));
}

// The uncompressed size a gzip stream's trailer claims (modulo 2^32), capped
// to what its compressed size can plausibly hold.
size_t gzipSizeHint(std::string_view data) {
  if (data.size() < kGzipHeaderSize + 8) return 0;
  const auto* tail = reinterpret_cast<const unsigned char*>(data.data() + data.size() - 4);
  const uint64_t isize = uint64_t{tail[0]} | uint64_t{tail[1]} << 8 | uint64_t{tail[2]} << 16 |
                         uint64_t{tail[3]} << 24;
  return static_cast<size_t>(std::min<uint64_t>(isize, data.size() * kMaxDeflateRatio));
}

// zlib's codes are all small; these say the output passed its bound, or
// the room it may be held in.
constexpr int kPastBound = -1000;
constexpr int kPastRoom = -1001;

// The most a stream is inflated into before its whole size is known: what
// its trailer claims is trusted that far (our own single members hold less
// than 8 MiB), and past it the stream is first counted, holding nothing, so
// that memory never holds more than the bytes handed back, nor grows by
// doubling towards the bound.
constexpr size_t kTrustedRoom = size_t{64} << 20;

// Grows out's room to exactly capacity bytes, where reserve would take
// twice its old room at least.
void growTo(std::string& out, size_t capacity) {
  std::string bigger;
  bigger.reserve(capacity);
  bigger.append(out);
  out.swap(bigger);
}

// Inflates a gzip stream in turn, into a string or piece by piece into a
// sink, and stops once more than max_bytes came out: a small file that
// inflates to gigabytes costs no more than the bound.
class GzipInflater {
 public:
  using Sink = std::function<void(std::string_view)>;

  // room: how many bytes out may grow by before Run gives up with
  // kPastRoom; SIZE_MAX for no such limit.
  explicit GzipInflater(size_t max_bytes = SIZE_MAX, size_t room = SIZE_MAX) : max_bytes_(max_bytes), room_(room) {
    ok_ = inflateInit2(&zs_, kGzipWindowBits) == Z_OK;
  }
  ~GzipInflater() {
    if (ok_) inflateEnd(&zs_);
  }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  // kPastRoom, when returned, is an error of no text: the caller counts.
  base::Status Run(std::string_view data, std::string& out) {
    limit_ = room_ == SIZE_MAX ? SIZE_MAX : out.size() + room_;
    // One byte over what the stream claims: room for zlib to read the
    // trailer once the bytes are all out, without growing again.
    const size_t claimed = std::min({gzipSizeHint(data), max_bytes_, room_});
    if (out.capacity() < out.size() + claimed + 1) growTo(out, std::min(out.size() + claimed + 1, limit_));
    return RunWith(data, [&] { return InflateInto(out); });
  }
  bool PastRoom() const { return past_room_; }
  base::Status Run(std::string_view data, const Sink& sink) {
    std::string buffer(size_t{256} << 10, '\0');
    return RunWith(data, [&] { return InflateEach(buffer, sink); });
  }

 private:
  template <class Inflate>
  base::Status RunWith(std::string_view data, Inflate&& inflate_pending) {
    if (!ok_) return base::Error("gzip: cannot start decompression");
    if (base::Status st = gzipCheckHeader(data); !st) return st;
    size_t consumed = 0;
    while (true) {
      const size_t piece = std::min(data.size() - consumed, kZlibChunk);
      zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
      zs_.avail_in = static_cast<uInt>(piece);
      const int rc = inflate_pending();
      if (rc == kPastRoom) {
        past_room_ = true;
        return base::Error("gzip: past the room");
      }
      if (rc == kPastBound) {
        return base::Error::with_cause(fmt::format("{} of {} bytes", kErrInflatedTooLarge.text(), max_bytes_),
                                       kErrInflatedTooLarge);
      }
      consumed += piece - zs_.avail_in;
      if (rc == Z_STREAM_END) {
        if (consumed == data.size()) return {};
        // Another member follows: it must be a whole gzip stream too.
        if (base::Status st = gzipCheckHeader(data.substr(consumed)); !st) return st;
        inflateReset(&zs_);
        continue;
      }
      if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) return gzipDataError(zs_);
      if (rc == Z_MEM_ERROR) return base::Error("gzip: out of memory");
      if (consumed == data.size()) return base::Error("unexpected EOF");
    }
  }

  // Inflates the pending input into out until zlib wants more input or the
  // member ends; returns zlib's last code.
  int InflateInto(std::string& out) {
    while (true) {
      if (out.capacity() == out.size()) {
        if (out.size() >= limit_) return kPastRoom;
        growTo(out, std::min(std::max<size_t>(out.capacity() * 2, 64 << 10), limit_));
      }
      const size_t before = out.size();
      // One byte past the bound is room enough to tell that it was passed
      // (the bound may be SIZE_MAX: no sum that can wrap).
      const size_t left = max_bytes_ - produced_;
      const size_t room = std::min(out.capacity() - before, left < kZlibChunk ? left + 1 : kZlibChunk);
      out.resize(before + room);
      zs_.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      zs_.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      const size_t got = room - zs_.avail_out;
      out.resize(before + got);
      if ((produced_ += got) > max_bytes_) return kPastBound;
      if (rc != Z_OK) return rc == Z_BUF_ERROR ? Z_OK : rc;
      if (zs_.avail_in == 0 && zs_.avail_out != 0) return Z_OK;
    }
  }

  // The same, handing each piece to sink through one reused buffer.
  int InflateEach(std::string& buffer, const Sink& sink) {
    while (true) {
      zs_.next_out = reinterpret_cast<Bytef*>(buffer.data());
      zs_.avail_out = static_cast<uInt>(buffer.size());
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      const size_t got = buffer.size() - zs_.avail_out;
      if ((produced_ += got) > max_bytes_) return kPastBound;
      if (got > 0) sink(std::string_view(buffer.data(), got));
      if (rc != Z_OK) return rc == Z_BUF_ERROR ? Z_OK : rc;
      if (zs_.avail_in == 0 && zs_.avail_out != 0) return Z_OK;
    }
  }

  z_stream zs_{};
  bool ok_ = false;
  size_t max_bytes_;
  size_t room_;
  size_t limit_ = SIZE_MAX;  // the size out may reach in this run
  size_t produced_ = 0;
  bool past_room_ = false;
};

// The stream inflated in turn and appended to out, holding no more than
// the bytes it hands back: within kTrustedRoom (or the room its trailer
// claims, when smaller) as it comes, and past that counted first and then
// inflated again into exactly its room. A stream past max_bytes is refused
// having held at most that room, and out is left as it was.
base::Status gzipInflateInTurn(std::string_view data, std::string& out, size_t max_bytes) {
  const size_t before = out.size();
  {
    GzipInflater inflater(max_bytes, kTrustedRoom);
    base::Status st = inflater.Run(data, out);
    if (!inflater.PastRoom()) return st;
  }
  size_t total = 0;
  GzipInflater counter(max_bytes);
  const base::Status counted = counter.Run(data, [&](std::string_view piece) { total += piece.size(); });
  // The held bytes go before the exact room is taken.
  std::string held;
  held.reserve(counted || !counted.error().is(kErrInflatedTooLarge) ? before + total + 1 : before);
  held.append(out, 0, before);
  out.swap(held);
  std::string().swap(held);
  if (!counted && counted.error().is(kErrInflatedTooLarge)) return counted;
  GzipInflater again(max_bytes);
  return again.Run(data, out);
}

}  // namespace

static base::Result<std::string> gzipCompressOneThread(std::string_view data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return base::Error("gzip: cannot start compression");
  }
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(std::min<size_t>(data.size(), kZlibChunk))));
  size_t consumed = 0;
  size_t written = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    const size_t piece = std::min(data.size() - consumed, kZlibChunk);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
    zs.avail_in = static_cast<uInt>(piece);
    const int flush = consumed + piece == data.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      if (written == out.size()) out.resize(out.size() * 2);
      const size_t room = std::min(out.size() - written, kZlibChunk);
      zs.next_out = reinterpret_cast<Bytef*>(out.data() + written);
      zs.avail_out = static_cast<uInt>(room);
      rc = deflate(&zs, flush);
      written += room - zs.avail_out;
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&zs);
        return base::Error("gzip: compression failed");
      }
    } while (zs.avail_out == 0 && rc != Z_STREAM_END);
    consumed += piece - zs.avail_in;
  }
  deflateEnd(&zs);
  out.resize(written);
  return out;
}

namespace {

// Past this size data is stored as independent gzip members of this much
// input each, compressed on every core. Each member's header carries its
// own compressed length in an extra subfield (the way BGZF does), so that a
// reader can find every member without inflating the ones before it and
// inflate them all at once. Any gzip reader reads the members in turn.
constexpr size_t kParallelGzipMin = size_t{8} << 20;
constexpr size_t kParallelGzipPiece = size_t{4} << 20;
// The extra subfield: id 'T' 'S', four bytes of the member's whole length
// (header, deflate data and trailer), little-endian.
constexpr unsigned char kSizeFieldId1 = 'T';
constexpr unsigned char kSizeFieldId2 = 'S';
constexpr size_t kSizeFieldLength = 4;
constexpr size_t kSizedHeaderSize = kGzipHeaderSize + 2 + 4 + kSizeFieldLength;
constexpr size_t kGzipTrailerSize = 8;
constexpr unsigned char kGzipFlagExtra = 0x04;

void putLittleEndian32(char* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

uint32_t readLittleEndian32(const unsigned char* b) {
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// Writes the header and the trailer around the deflate data of a member:
// bytes is the whole member, its room for both included, the header's
// room kSizedHeaderSize when sized (with the length field) and
// kGzipHeaderSize when not.
void frameMember(std::string& bytes, bool sized, uLong crc, size_t input_size) {
  const size_t total = bytes.size();
  // The fixed header zlib writes at the default level on this system.
  char* h = bytes.data();
  const unsigned char header[kGzipHeaderSize] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
  std::memcpy(h, header, kGzipHeaderSize);
  if (sized) {
    h[3] = static_cast<char>(kGzipFlagExtra);
    h[10] = static_cast<char>(4 + kSizeFieldLength);
    h[11] = 0;
    h[12] = static_cast<char>(kSizeFieldId1);
    h[13] = static_cast<char>(kSizeFieldId2);
    h[14] = static_cast<char>(kSizeFieldLength);
    h[15] = 0;
    putLittleEndian32(h + 16, static_cast<uint32_t>(total));
  }
  putLittleEndian32(h + total - 8, static_cast<uint32_t>(crc));
  putLittleEndian32(h + total - 4, static_cast<uint32_t>(input_size));
}

// A member's deflate data is made of slices of this much input, deflated
// at once on the workers as pigz does: each slice primed with the window
// of input before it in its member and ended by a sync flush (the last by
// the end of the stream), so that the slices joined are one deflate stream
// that any inflater reads. Data of fewer than two slices is deflated in
// one go.
constexpr size_t kDeflateSlice = size_t{256} << 10;
constexpr size_t kDeflateWindow = size_t{32} << 10;

struct deflatedSlice {
  std::string bytes;  // its deflate data
  uLong crc = 0;      // of its own input
  bool ok = false;
};

// The deflate data of input [begin, end), primed with what lies between
// from and begin (at most a window), the member's last slice when last.
deflatedSlice deflateSlice(const ImageWriter& write, size_t from, size_t begin, size_t end, bool last) {
  deflatedSlice out;
  const size_t primed_from = std::max(from, begin >= kDeflateWindow ? begin - kDeflateWindow : 0);
  std::string input;
  write(primed_from, end, input);
  if (input.size() != end - primed_from) return out;
  const size_t primed = begin - primed_from;
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  if (primed > 0 &&
      deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(primed)) != Z_OK) {
    deflateEnd(&zs);
    return out;
  }
  // A sync flush ends the slice with an empty stored block, beyond the bound.
  out.bytes.resize(static_cast<size_t>(deflateBound(&zs, static_cast<uLong>(end - begin))) + 16);
  zs.next_in = reinterpret_cast<Bytef*>(input.data() + primed);
  zs.avail_in = static_cast<uInt>(end - begin);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  size_t produced = 0;
  int rc = Z_OK;
  do {
    if (produced == out.bytes.size()) out.bytes.resize(out.bytes.size() * 2);
    zs.next_out = reinterpret_cast<Bytef*>(out.bytes.data() + produced);
    zs.avail_out = static_cast<uInt>(out.bytes.size() - produced);
    rc = deflate(&zs, flush);
    produced = out.bytes.size() - zs.avail_out;
  } while (rc == Z_OK && (last || zs.avail_in > 0 || zs.avail_out == 0));
  const bool finished = last ? rc == Z_STREAM_END : (rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_in == 0;
  deflateEnd(&zs);
  if (!finished) return out;
  out.bytes.resize(produced);
  out.bytes.shrink_to_fit();
  out.crc = crc32(0L, reinterpret_cast<const Bytef*>(input.data() + primed), static_cast<uInt>(end - begin));
  out.ok = true;
  return out;
}

// A member found through its length field.
struct sizedMember {
  size_t begin = 0;  // in the compressed data
  size_t size = 0;
  size_t out_begin = 0;  // in the inflated data
  size_t out_size = 0;   // as its trailer claims
};

// The whole length a member's header claims, or 0 when the member does not
// start with a header of the form a sized member is written with.
size_t gzipClaimedLength(std::string_view data) {
  if (data.size() < kSizedHeaderSize + kGzipTrailerSize) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(data.data());
  if (b[0] != 0x1f || b[1] != 0x8b || b[2] != Z_DEFLATED || b[3] != kGzipFlagExtra) return 0;
  if (b[10] != 4 + kSizeFieldLength || b[11] != 0) return 0;
  if (b[12] != kSizeFieldId1 || b[13] != kSizeFieldId2 || b[14] != kSizeFieldLength || b[15] != 0) return 0;
  const size_t size = readLittleEndian32(b + 16);
  if (size < kSizedHeaderSize + kGzipTrailerSize || size > data.size()) return 0;
  return size;
}

// The leading run of members that carry their length; whatever follows
// (none, or data of another writer) is read in turn after them.
std::vector<sizedMember> gzipSizedMembers(std::string_view data) {
  std::vector<sizedMember> out;
  size_t at = 0;
  size_t inflated = 0;
  while (at < data.size()) {
    const size_t size = gzipClaimedLength(data.substr(at));
    if (size == 0) break;
    const auto* trailer = reinterpret_cast<const unsigned char*>(data.data() + at + size - 4);
    const size_t claimed = readLittleEndian32(trailer);
    // Claims past what deflate can hold are not trusted with memory.
    if (claimed > size * kMaxDeflateRatio) break;
    out.push_back({at, size, inflated, claimed});
    at += size;
    inflated += claimed;
  }
  return out;
}

// Inflates one member into exactly its claimed room; false when it does
// not fill the room and end there, at the end of its bytes.
struct inflatedMember {
  bool ok = false;
};

inflatedMember gzipInflateMember(std::string_view member, char* out, size_t room) {
  z_stream zs{};
  if (inflateInit2(&zs, kGzipWindowBits) != Z_OK) return {};
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  zs.avail_in = static_cast<uInt>(member.size());
  zs.next_out = reinterpret_cast<Bytef*>(out);
  zs.avail_out = static_cast<uInt>(room);
  const int rc = inflate(&zs, Z_FINISH);
  const bool ok = rc == Z_STREAM_END && zs.avail_in == 0 && zs.avail_out == 0;
  inflateEnd(&zs);
  return {ok};
}

}  // namespace

namespace {

// Slices being compressed in the whole process, at most one a worker:
// images compressed at once (the revisions of a union's members) share
// the workers instead of each holding slices on every one of them.
class gzipMemberSlots {
 public:
  void Acquire() {
    std::unique_lock lock(mu_);
    if (free_ < 0) free_ = static_cast<int64_t>(std::max<size_t>(1, parallel::Parallelism()));
    freed_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      ++free_;
    }
    freed_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable freed_;
  int64_t free_ = -1;  // unset until first used
};

gzipMemberSlots& memberSlots() {
  static gzipMemberSlots slots;
  return slots;
}

// The gzip data of the size bytes write gives: one plain member below
// kParallelGzipMin, else sized members of kParallelGzipPiece each, every
// member's slices deflated on the workers and joined.
base::Result<std::string> gzipSliced(size_t size, const ImageWriter& write) {
  const bool sized = size >= kParallelGzipMin;
  const size_t piece = sized ? kParallelGzipPiece : size;
  struct slice {
    size_t member, begin, end;
    bool last;
  };
  struct member {
    size_t from, first, count;  // its input's start, its slices
  };
  std::vector<slice> slices;
  std::vector<member> members;
  for (size_t m = 0; m < size; m += piece) {
    const size_t member_end = std::min(size, m + piece);
    members.push_back({m, slices.size(), 0});
    for (size_t b = m; b < member_end; b += kDeflateSlice) {
      const size_t e = std::min(member_end, b + kDeflateSlice);
      slices.push_back({members.size() - 1, b, e, e == member_end});
    }
    members.back().count = slices.size() - members.back().first;
  }
  // The worker that deflates a member's last slice joins its slices into
  // the framed member at once, while the workers that made them are still
  // there to take their memory back.
  std::vector<deflatedSlice> done(slices.size());
  std::unique_ptr<std::atomic<size_t>[]> left(new std::atomic<size_t>[members.size()]);
  for (size_t m = 0; m < members.size(); ++m) left[m].store(members[m].count);
  std::vector<std::string> framed(members.size());
  const size_t header = sized ? kSizedHeaderSize : kGzipHeaderSize;
  const auto join = [&](size_t m) {
    const member& mm = members[m];
    size_t bytes_in = 0;
    for (size_t k = mm.first; k < mm.first + mm.count; ++k) {
      if (!done[k].ok) return;  // framed stays empty: a failure
      bytes_in += done[k].bytes.size();
    }
    std::string bytes(header, '\0');
    bytes.reserve(header + bytes_in + kGzipTrailerSize);
    uLong crc = crc32(0L, Z_NULL, 0);
    size_t input = 0;
    for (size_t k = mm.first; k < mm.first + mm.count; ++k) {
      bytes += done[k].bytes;
      std::string().swap(done[k].bytes);
      const size_t n = slices[k].end - slices[k].begin;
      crc = crc32_combine(crc, done[k].crc, static_cast<z_off_t>(n));
      input += n;
    }
    bytes.resize(bytes.size() + kGzipTrailerSize);
    frameMember(bytes, sized, crc, input);
    framed[m] = std::move(bytes);
  };
  parallel::ForEachChunk(slices.size(), 1, [&](size_t i, size_t) {
    const slice& s = slices[i];
    {
      memberSlots().Acquire();
      struct Slot {
        ~Slot() { memberSlots().Release(); }
      } held;
      done[i] = deflateSlice(write, members[s.member].from, s.begin, s.end, s.last);
    }
    if (left[s.member].fetch_sub(1, std::memory_order_acq_rel) == 1) join(s.member);
  });
  size_t total = 0;
  for (const std::string& m : framed) {
    if (m.empty()) return base::Error("gzip: compression failed");
    total += m.size();
  }
  std::string out;
  out.reserve(total);
  for (std::string& m : framed) {
    out += m;
    std::string().swap(m);
  }
  return out;
}

}  // namespace

base::Result<std::string> gzipCompress(std::string_view data) {
  if (data.size() < 2 * kDeflateSlice) return gzipCompressOneThread(data);
  return gzipSliced(data.size(), [data](size_t begin, size_t end, std::string& out) {
    out.append(data.substr(begin, end - begin));
  });
}

base::Result<std::string> gzipCompressImage(size_t size, const ImageWriter& write) {
  if (size < 2 * kDeflateSlice) {
    std::string data;
    write(0, size, data);
    return gzipCompressOneThread(data);
  }
  return gzipSliced(size, write);
}

base::Status gzipCheckHeader(std::string_view data) {
  if (data.empty()) return base::Error("EOF");
  if (data.size() < kGzipHeaderSize) return base::Error("unexpected EOF");
  const auto* b = reinterpret_cast<const unsigned char*>(data.data());
  if (b[0] != 0x1f || b[1] != 0x8b || b[2] != Z_DEFLATED) return base::Error("gzip: invalid header");
  return {};
}

// Members that carry their length are inflated at once on the workers,
// each into its place in out; from the first one that fails (or the first
// that carries no length) the data is read in turn as any gzip file is, so
// the bytes and the error are those of a reading in turn.
base::Status gzipDecompressInto(std::string_view data, std::string& out, size_t max_bytes) {
  const std::vector<sizedMember> members = gzipSizedMembers(data);
  size_t done = 0;  // compressed bytes read through the members
  const size_t base_size = out.size();
  // Lengths past the bound are claims nobody checked yet: the members are
  // then read in turn, which stops at the bound.
  if (members.size() > 1 && members.back().out_begin + members.back().out_size <= max_bytes) {
    out.resize(base_size + members.back().out_begin + members.back().out_size);
    char* at = out.data() + base_size;
    const std::vector<inflatedMember> results =
        parallel::MapFiles(base::Context::background(), members, [&](const sizedMember& m) {
          return gzipInflateMember(data.substr(m.begin, m.size), at + m.out_begin, m.out_size);
        });
    size_t good = 0;
    while (good < members.size() && results[good].ok) ++good;
    if (good == members.size()) {
      done = members.back().begin + members.back().size;
    } else {
      out.resize(base_size + members[good].out_begin);
      done = members[good].begin;
    }
    if (done == data.size()) return {};
  }
  return gzipInflateInTurn(data.substr(done), out, max_bytes - (out.size() - base_size));
}

base::Result<std::string> gzipDecompress(std::string_view data, size_t max_bytes) {
  std::string out;
  if (base::Status st = gzipDecompressInto(data, out, max_bytes); !st) return st.error();
  return out;
}

base::Status gzipInflateEach(std::string_view data, size_t max_bytes,
                             const std::function<void(std::string_view)>& sink) {
  GzipInflater inflater(max_bytes);
  return inflater.Run(data, sink);
}

}  // namespace tarvo::history
