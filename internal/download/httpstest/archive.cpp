/*
 * Builds a tar archive in a string through libarchive's write calls. libarchive passes its output
 * blocks to Append, which adds them to the string that TarArchive returns. A failed open, header,
 * data write or close ends the process through ArchiveFailed, so the caller has no error to check.
 */
#include "internal/download/httpstest/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstdlib>

namespace tarvo::httpstest {
namespace {

[[noreturn]] void ArchiveFailed(archive* a) {
  std::fprintf(stderr, "httpstest: writing an archive: %s\n", archive_error_string(a));
  std::abort();
}

la_ssize_t Append(archive*, void* out, const void* data, size_t n) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), n);
  return static_cast<la_ssize_t>(n);
}

}  // namespace

std::string TarArchive(const std::vector<ArchiveEntry>& entries, bool gzip) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_ustar(a);
  if (gzip) archive_write_add_filter_gzip(a);
  // Tar blocks of 512 bytes with no padding to 10 KiB records.
  archive_write_set_bytes_per_block(a, 512);
  if (archive_write_open(a, &out, nullptr, Append, nullptr) != ARCHIVE_OK) ArchiveFailed(a);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // One fixed time for each entry, so the tar headers do not depend on when the test runs.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case ArchiveEntry::Kind::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0755);
        // The tar header comes before the data and states its length, so the size must be set
        // before archive_write_header.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::kDirectory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case ArchiveEntry::Kind::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, e.content.c_str());
        break;
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK) ArchiveFailed(a);
    if (e.kind == ArchiveEntry::Kind::kFile && !e.content.empty() &&
        archive_write_data(a, e.content.data(), e.content.size()) < 0) {
      ArchiveFailed(a);
    }
    archive_entry_free(entry);
  }
  // Closing writes the end-of-archive marker and flushes the gzip filter through Append, so out is
  // complete only after this call.
  if (archive_write_close(a) != ARCHIVE_OK) ArchiveFailed(a);
  archive_write_free(a);
  return out;
}

}  // namespace tarvo::httpstest
