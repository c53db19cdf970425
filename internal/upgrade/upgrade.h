// The self-upgrade: replaces the running executable with the latest
// published release for its platform. The release's archive is checked
// against its published SHA-256 before anything is extracted, and the new
// executable reaches its place in one rename in the executable's own
// directory, so a failure at any step leaves the installed program as it
// was. A build distributed through pip declines: pip owns the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/base/io.h"
#include "internal/download/download.h"
#include "internal/download/platform.h"
#include "internal/updatecheck/release.h"

namespace tarvo::upgrade {

inline constexpr int64_t kMaxReleaseAnswer = download::kMiB;
inline constexpr int64_t kMaxAsset = 512 * download::kMiB;

struct Options {
  updatecheck::Release release;  // where releases live; the install method
  download::Platform platform;   // the running executable's
  std::string executable;        // the file to replace; empty for the running one
  download::Options client;
  base::ByteSink* progress = nullptr;  // standard error
  int64_t max_asset = kMaxAsset;
};

// This build's settings and platform, progress on the sink.
Options BuildOptions(base::ByteSink& progress);

// The whole upgrade from current_version; success also for a decline and
// for "already up to date". Errors, in the order the steps fail:
// "resolving latest version: %w", the unsupported platform, "downloading
// %s: %w", "empty checksum file", "checksum mismatch: expected %s, got %s",
// "opening gzip: %w", "reading tar: %w", "binary %q not found in archive",
// "extracting %s: %w", "locating current executable: %w" and the
// permission advice.
base::Status Run(const base::Context& ctx, std::string_view current_version, const Options& options);

// ---- The steps ----

// The decline of a pip build naming the executable, else "".
std::string ExternallyManaged(const Options& options);

// The latest release's tag without a leading "v". GITHUB_TOKEN, when set,
// goes into this request only, as a bearer token.
base::Result<std::string> LatestVersion(const base::Context& ctx, const Options& options);

struct AssetNames {
  std::string archive;   // tarvo-V-OS-ARCH.tar.gz
  std::string checksum;  // tarvo-V-OS-ARCH.upgrade.sha256
  std::string binary;    // tarvo-V-OS-ARCH (.exe on windows)
};
// Only for the five published platforms.
base::Result<AssetNames> AssetNamesFor(std::string_view version, const download::Platform& platform,
                                       const updatecheck::Release& release);

// The first token of the checksum file, any case, against the archive's
// SHA-256.
base::Status VerifyChecksum(std::string_view archive, std::string_view checksum_file);

// The first regular file whose last path element is name, at most max
// bytes.
base::Result<std::string> ExtractBinary(std::string_view archive, std::string_view name, int64_t max = kMaxAsset);

// Puts content in place of the executable (its link target when it is a
// link) with mode 0755 by one rename in its directory.
base::Status ReplaceExecutable(std::string_view content, const Options& options);

// A permission error rewritten with the advice to elevate or reinstall;
// any other error as it is.
base::Error InstallPermError(std::string_view dir, base::Error err, const updatecheck::Release& release);

}  // namespace tarvo::upgrade
