// Tar archives made in memory for download tests: a gem, a release
// archive, with the odd entry a test needs (a link, a directory).
#pragma once

#include <string>
#include <vector>

namespace tarvo::httpstest {

struct ArchiveEntry {
  enum class Kind { kFile, kDirectory, kSymlink };
  std::string path;
  std::string content;  // a file's bytes, a link's target
  Kind kind = Kind::kFile;
};

// A ustar archive of the entries in order, gzip-compressed when asked.
std::string TarArchive(const std::vector<ArchiveEntry>& entries, bool gzip);

}  // namespace tarvo::httpstest
