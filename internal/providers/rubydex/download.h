// The Rubydex native library in the user's cache: where it lives, whether it
// is there, and its installation from the pinned "rubydex" gem of the gem
// registry. A gem is accepted only when its SHA-256 equals the digest this
// build pins for the platform; nothing of it is written or loaded before.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/base/error.h"
#include "internal/download/download.h"

namespace tarvo::rubydex {

inline constexpr std::string_view kLibraryVersion = "0.4.0";
inline constexpr std::string_view kRegistry = "https://rubygems.org";
// The gem as downloaded, and the library inside it.
inline constexpr int64_t kMaxGemBytes = 128 * download::kMiB;
inline constexpr int64_t kMaxLibraryBytes = 256 * download::kMiB;

// "no Rubydex library is published for this platform", wrapped as
// "%w (%s)" with the platform key.
inline const base::ErrorTag kErrNoPlatform{"no Rubydex library is published for this platform"};

// One row of the platform table.
struct PlatformRow {
  std::string key;       // "linux/amd64"
  std::string platform;  // the gem's platform, "x86_64-linux"
  std::string sha256;    // the pinned digest of the gem file; empty: none pinned
};

// The rows this build knows. No digest is pinned yet, so Fetch refuses
// every row.
std::span<const PlatformRow> Platforms();

// The running platform as "<os>/<arch>" ("linux/amd64", "darwin/arm64").
std::string PlatformKey();

// "librubydex_sys.so" ("librubydex_sys.dylib" on macOS).
std::string_view LibraryFileName();
// "rubydex-0.4.0-<platform>.gem".
std::string GemFileName(std::string_view platform);

// The user cache ($XDG_CACHE_HOME, else ~/.cache; ~/Library/Caches on
// macOS) joined with tarvo/rubydex/0.4.0; an error when neither is known.
base::Result<std::string> CacheDir();
// CacheDir joined with LibraryFileName.
base::Result<std::string> LibraryPath();

struct Installation {
  std::string path;  // empty when no path can be formed
  bool installed = false;  // something exists at path
};
Installation Installed();

// How Fetch reaches the registry; tests point it at their own server and
// pin their own gem.
struct FetchOptions {
  std::string registry{kRegistry};
  std::string platform_key = PlatformKey();
  // Replaces the built-in table when not empty.
  std::vector<PlatformRow> platforms;
  int64_t max_gem_bytes = kMaxGemBytes;
  download::Options client;
};

// Downloads the gem of the platform, checks its digest, takes the library
// out and moves it into place at LibraryPath (0755) in one rename; answers
// that path. Fails before any network access for a platform without a row
// (kErrNoPlatform) or a row without a pinned digest ("no pinned digest for
// %s in this build; refusing to download it"), then with
// "downloading %s: %w", "downloading %s: HTTP %d",
// "%s does not match its pinned digest (got %s, pinned %s); refusing to
// install it" and "reading %s: %w" (the gem's address); the cache's own
// errors come unwrapped. Every failure leaves the library path as it was.
base::Result<std::string> Fetch(const base::Context& ctx, const FetchOptions& options = {});

// The library's bytes from a gem: the regular file "lib/rubydex/<library>"
// of its data.tar.gz, at most max_bytes. Errors: "the gem carries no
// data.tar.gz", "the gem carries no %s" (the member path), and the
// archive's own.
base::Result<std::string> ExtractLibrary(std::string_view gem, int64_t max_bytes = kMaxLibraryBytes);

}  // namespace tarvo::rubydex
