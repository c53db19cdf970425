#include <fmt/format.h>

#include "internal/base/atomic_file.h"
#include "internal/base/executable.h"
#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/base/utf8.h"
#include "internal/download/tar_reader.h"
#include "internal/upgrade/upgrade.h"

namespace tarvo::upgrade {

base::Status VerifyChecksum(std::string_view archive, std::string_view checksum_file) {
  const auto fields = base::split_space_fields(checksum_file);
  if (fields.empty()) return base::Error("empty checksum file");
  const std::string expected = base::ascii_lower(fields.front());
  const std::string got = base::sha256_hex(archive);
  if (expected != got) return base::Error(fmt::format("checksum mismatch: expected {}, got {}", expected, got));
  return {};
}

base::Result<std::string> ExtractBinary(std::string_view archive, std::string_view name, int64_t max) {
  using download::TarReader;
  auto tar = TarReader::Open(archive, TarReader::Compression::kGzip);
  if (!tar) {
    if (tar.error().is(download::kErrNotGzip)) return base::Error::wrap("opening gzip", tar.error());
    return base::Error::wrap("reading tar", tar.error());
  }
  while (true) {
    auto entry = tar->Next();
    if (!entry) return base::Error::wrap("reading tar", entry.error());
    if (!entry->has_value()) return base::Error(fmt::format("binary {} not found in archive", base::quote(name)));
    // A link or a directory of that name would install an empty program.
    if (!(*entry)->regular || base::path::base((*entry)->path) != name) continue;
    auto content = tar->ReadContent(max);
    if (!content) return base::Error::wrap(fmt::format("extracting {}", name), content.error());
    return content;
  }
}

base::Error InstallPermError(std::string_view dir, base::Error err, const updatecheck::Release& release) {
  if (!err.is(base::ErrorKind::Permission)) return err;
  const std::string message = fmt::format(
      "cannot write to {}: {}\nTry re-running with elevated permissions, or re-run the installer: {}", dir,
      err.message(), release.InstallerCommand());
  return base::Error::with_cause(message, std::move(err));
}

base::Status ReplaceExecutable(std::string_view content, const Options& options) {
  std::string exe = options.executable;
  if (exe.empty()) {
    auto located = base::executable_path();
    if (!located) return base::Error::wrap("locating current executable", located.error());
    exe = std::move(*located);
  }
  // A link is followed to the file it names, which is replaced; the link stays.
  if (auto real = base::real_path(exe)) exe = std::move(*real);
  const std::string dir = base::path::dir(exe);
  // The temporary file lies beside the target, so the swap is one rename:
  // a running old program keeps its image, the next start gets the new one.
  if (auto st = base::write_file_atomic(exe, content, 0755); !st) {
    return InstallPermError(dir, st.error(), options.release);
  }
  return {};
}

}  // namespace tarvo::upgrade
