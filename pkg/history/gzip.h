// Standard gzip streams (RFC 1952) at zlib's default compression level, the
// wrapping of every revision file and shared payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace tarvo::history {

// data as gzip at the default level: one member, or for 8 MiB and more
// independent members of 4 MiB of input that carry their compressed length
// in an extra subfield, so that gzipDecompress inflates them at once.
base::Result<std::string> gzipCompress(std::string_view data);
// Appends bytes [begin, end) of an image to out.
using ImageWriter = std::function<void(size_t begin, size_t end, std::string& out)>;
// gzipCompress of an image of size bytes that is never held whole: from
// 8 MiB on, each worker writes only the member it compresses. The same
// bytes as gzipCompress of the whole image.
base::Result<std::string> gzipCompressImage(size_t size, const ImageWriter& write);
// The error of a stream that inflates to more than a reader's bound.
inline const base::ErrorTag kErrInflatedTooLarge{"gzip: inflates past the bound"};
// The bound of every history file a reader inflates, a local revision or a
// shared payload: no real one comes near it (a snapshot of millions of
// facts is a few hundred megabytes), and one that inflates past it is
// refused before more of it is held.
inline constexpr size_t kHistoryInflateLimit = size_t{4} << 30;

// The uncompressed bytes of a gzip stream (concatenated members are read in
// turn); a bad header, damaged or truncated data are errors, and so is
// inflating to more than max_bytes (kErrInflatedTooLarge), found before
// more than that is held.
base::Result<std::string> gzipDecompress(std::string_view data, size_t max_bytes = SIZE_MAX);
// The stream inflated in turn and handed to sink a piece at a time, so
// that a reader can hash what it never holds whole; the same errors.
base::Status gzipInflateEach(std::string_view data, size_t max_bytes,
                             const std::function<void(std::string_view)>& sink);

// Whether data begins with a gzip member header: "EOF" for no data,
// "unexpected EOF" for a short one, "gzip: invalid header" otherwise.
base::Status gzipCheckHeader(std::string_view data);
// gzipDecompress for readers that consume what was inflated before a
// failure: out receives every byte inflated, also when an error follows,
// but for a stream past max_bytes, which leaves out as it was. Memory never
// holds much more than the bytes handed back: a stream whose size is not
// known from its members is counted before it is held, once it is larger
// than its trailer claims or than 64 MiB.
base::Status gzipDecompressInto(std::string_view data, std::string& out, size_t max_bytes = SIZE_MAX);

}  // namespace tarvo::history
