// Reading a tar archive held in memory, plain or gzip-compressed, entry by
// entry. Only the tar formats and the gzip filter are enabled: no other
// decoder (and no outside program) is ever tried on downloaded bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/base/error.h"

struct archive;

namespace tarvo::download {

// "gzip: invalid header": the bytes do not start as a gzip stream.
inline const base::ErrorTag kErrNotGzip{"gzip: invalid header"};

struct TarEntry {
  std::string path;      // as the archive writes it
  bool regular = false;  // a regular file (not a link, directory or device)
};

class TarReader {
 public:
  enum class Compression { kNone, kGzip };

  // The bytes must outlive the reader.
  static base::Result<TarReader> Open(std::string_view bytes, Compression compression);
  TarReader(TarReader&&) noexcept;
  TarReader& operator=(TarReader&&) noexcept;
  ~TarReader();

  // The next entry's header; nullopt at the end of the archive.
  base::Result<std::optional<TarEntry>> Next();
  // The current entry's content; "larger than <cap>" past max bytes.
  base::Result<std::string> ReadContent(int64_t max);

 private:
  explicit TarReader(archive* a) : a_(a) {}
  archive* a_ = nullptr;
};

}  // namespace tarvo::download
