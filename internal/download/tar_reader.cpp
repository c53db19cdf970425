/*
 * Wraps a libarchive read handle in a move-only class that walks a tar archive held in memory.
 * Open sets up the handle, Next moves to an entry, and ReadContent reads the data of the entry
 * Next last returned. Errors come back as base::Error values carrying libarchive's text where
 * there is one.
 */
#include "internal/download/tar_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <utility>

#include <fmt/format.h>

#include "internal/download/download.h"

namespace tarvo::download {
namespace {

base::Error ArchiveError(archive* a) {
  const char* text = archive_error_string(a);
  return base::Error(text != nullptr ? text : "unreadable archive");
}

}  // namespace

base::Result<TarReader> TarReader::Open(std::string_view bytes, Compression compression) {
  if (compression == Compression::kGzip &&
      (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x1f || static_cast<unsigned char>(bytes[1]) != 0x8b)) {
    return kErrNotGzip;
  }
  archive* a = archive_read_new();
  if (a == nullptr) return base::Error("cannot allocate an archive reader");
  // From here reader owns the handle, so the error return below frees it too.
  TarReader reader(a);
  archive_read_support_format_tar(a);
  if (compression == Compression::kGzip) archive_read_support_filter_gzip(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) return ArchiveError(a);
  return reader;
}

// The source is left with a null handle, so just one of the two objects frees it.
TarReader::TarReader(TarReader&& other) noexcept : a_(std::exchange(other.a_, nullptr)) {}

TarReader& TarReader::operator=(TarReader&& other) noexcept {
  if (this != &other) {
    if (a_ != nullptr) archive_read_free(a_);
    a_ = std::exchange(other.a_, nullptr);
  }
  return *this;
}

TarReader::~TarReader() {
  if (a_ != nullptr) archive_read_free(a_);
}

base::Result<std::optional<TarEntry>> TarReader::Next() {
  archive_entry* entry = nullptr;
  const int rc = archive_read_next_header(a_, &entry);
  if (rc == ARCHIVE_EOF) return std::optional<TarEntry>();
  // ARCHIVE_WARN means the header is still usable, so the entry is returned.
  if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return ArchiveError(a_);
  const char* path = archive_entry_pathname(entry);
  return std::optional<TarEntry>(TarEntry{path != nullptr ? path : "", archive_entry_filetype(entry) == AE_IFREG});
}

base::Result<std::string> TarReader::ReadContent(int64_t max) {
  std::string out;
  char buf[64 * 1024];
  while (true) {
    const la_ssize_t n = archive_read_data(a_, buf, sizeof buf);
    if (n < 0) return ArchiveError(a_);
    if (n == 0) return out;
    // Checked before appending, so out does not grow past max. With max 100000, a first read of
    // 65536 bytes is kept and a second one of the same size fails at 131072; content of exactly
    // max bytes passes.
    if (static_cast<int64_t>(out.size()) + n > max) {
      return base::Error(fmt::format("larger than {}", FormatCap(max)));
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace tarvo::download
