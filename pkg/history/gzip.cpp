#include "pkg/history/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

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

class GzipInflater {
 public:
  GzipInflater() { ok_ = inflateInit2(&zs_, kGzipWindowBits) == Z_OK; }
  ~GzipInflater() {
    if (ok_) inflateEnd(&zs_);
  }
  GzipInflater(const GzipInflater&) = delete;
  GzipInflater& operator=(const GzipInflater&) = delete;

  base::Status Run(std::string_view data, std::string& out) {
    if (!ok_) return base::Error("gzip: cannot start decompression");
    if (base::Status st = gzipCheckHeader(data); !st) return st;
    out.reserve(out.size() + gzipSizeHint(data));
    size_t consumed = 0;
    while (true) {
      const size_t piece = std::min(data.size() - consumed, kZlibChunk);
      zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + consumed));
      zs_.avail_in = static_cast<uInt>(piece);
      const int rc = InflateInto(out);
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

 private:
  // Inflates the pending input into out until zlib wants more input or the
  // member ends; returns zlib's last code.
  int InflateInto(std::string& out) {
    while (true) {
      if (out.capacity() == out.size()) out.reserve(std::max<size_t>(out.capacity() * 2, 64 << 10));
      const size_t before = out.size();
      const size_t room = std::min(out.capacity() - before, kZlibChunk);
      out.resize(before + room);
      zs_.next_out = reinterpret_cast<Bytef*>(out.data() + before);
      zs_.avail_out = static_cast<uInt>(room);
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      out.resize(before + (room - zs_.avail_out));
      if (rc != Z_OK) return rc == Z_BUF_ERROR ? Z_OK : rc;
      if (zs_.avail_in == 0 && zs_.avail_out != 0) return Z_OK;
    }
  }

  z_stream zs_{};
  bool ok_ = false;
};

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

// Past this size a stream is compressed in pieces on every core.
constexpr size_t kParallelGzipMin = size_t{8} << 20;
constexpr size_t kParallelGzipPiece = size_t{4} << 20;
// Each piece is primed with the 32 KiB before it, as one sequential stream
// would see them, so the ratio stays that of a single stream.
constexpr size_t kDeflateWindow = size_t{32} << 10;

struct deflatedPiece {
  std::string bytes;
  uLong crc = 0;
  bool ok = false;
};

// One piece as raw deflate blocks: primed with the window before it, ended
// by a sync flush (a byte-aligned empty stored block) or, for the last, the
// final block.
deflatedPiece deflatePiece(std::string_view data, size_t begin, size_t end) {
  deflatedPiece out;
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return out;
  if (begin > 0) {
    const size_t from = begin > kDeflateWindow ? begin - kDeflateWindow : 0;
    deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(data.data() + from), static_cast<uInt>(begin - from));
  }
  const bool last = end == data.size();
  // The bound of a flushed piece: deflate's bound and the empty stored block.
  const size_t bound = static_cast<size_t>(deflateBound(&zs, static_cast<uLong>(end - begin))) + 16;
  if (bound > kZlibChunk) {
    deflateEnd(&zs);
    return out;
  }
  out.bytes = std::string(bound, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + begin));
  zs.avail_in = static_cast<uInt>(end - begin);
  zs.next_out = reinterpret_cast<Bytef*>(out.bytes.data());
  zs.avail_out = static_cast<uInt>(out.bytes.size());
  const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
  out.ok = last ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_in == 0;
  const size_t used = bound - std::min<size_t>(zs.avail_out, bound);
  out.bytes.resize(used);
  deflateEnd(&zs);
  out.crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data() + begin), static_cast<uInt>(end - begin));
  return out;
}

void putLittleEndian32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

}  // namespace

// Large data is compressed in pieces on the workers and joined into one gzip
// stream: the pieces' deflate blocks concatenate, and their checksums
// combine, so the file is the same standard gzip a single stream makes.
base::Result<std::string> gzipCompress(std::string_view data) {
  if (data.size() < kParallelGzipMin || data.size() > kZlibChunk || parallel::Parallelism() < 2) {
    return gzipCompressOneThread(data);
  }
  std::vector<size_t> begins;
  for (size_t b = 0; b < data.size(); b += kParallelGzipPiece) begins.push_back(b);
  const std::vector<deflatedPiece> pieces = parallel::MapFiles(base::Context::background(), begins, [&](size_t b) {
    return deflatePiece(data, b, std::min(data.size(), b + kParallelGzipPiece));
  });
  // The header zlib writes for the default level on this system.
  static constexpr char kHeader[kGzipHeaderSize] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 0, 3};
  std::string out(kHeader, kGzipHeaderSize);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].ok) return base::Error("gzip: compression failed");
    out.append(pieces[i].bytes);
    const size_t len = std::min(data.size(), begins[i] + kParallelGzipPiece) - begins[i];
    crc = crc32_combine(crc, pieces[i].crc, static_cast<z_off_t>(len));
  }
  putLittleEndian32(out, static_cast<uint32_t>(crc));
  putLittleEndian32(out, static_cast<uint32_t>(data.size() & 0xffffffffu));
  return out;
}

base::Status gzipCheckHeader(std::string_view data) {
  if (data.empty()) return base::Error("EOF");
  if (data.size() < kGzipHeaderSize) return base::Error("unexpected EOF");
  const auto* b = reinterpret_cast<const unsigned char*>(data.data());
  if (b[0] != 0x1f || b[1] != 0x8b || b[2] != Z_DEFLATED) return base::Error("gzip: invalid header");
  return {};
}

base::Status gzipDecompressInto(std::string_view data, std::string& out) {
  GzipInflater inflater;
  return inflater.Run(data, out);
}

base::Result<std::string> gzipDecompress(std::string_view data) {
  std::string out;
  if (base::Status st = gzipDecompressInto(data, out); !st) return st.error();
  return out;
}

}  // namespace tarvo::history
