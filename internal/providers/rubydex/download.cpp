#include "internal/providers/rubydex/download.h"

#include <sys/stat.h>

#include <cstdlib>

#include <fmt/format.h>

#include "internal/base/atomic_file.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/base/sha256.h"
#include "internal/download/platform.h"
#include "internal/download/tar_reader.h"

namespace tarvo::rubydex {
namespace {

// The digests are those of the gem files as the registry serves them. None
// could be computed for this build, and a row without one is never
// downloaded: pinning is what makes the download safe to load.
const PlatformRow kGemPlatforms[] = {
    {"linux/amd64", "x86_64-linux", ""},
    {"linux/arm64", "aarch64-linux", ""},
    {"darwin/amd64", "x86_64-darwin", ""},
    {"darwin/arm64", "arm64-darwin", ""},
};

// Advances to the first regular file of that exact name; false at the end
// of the archive.
base::Result<bool> SeekGemMember(download::TarReader& tar, std::string_view name) {
  while (true) {
    auto entry = tar.Next();
    if (!entry) return entry.error();
    if (!entry->has_value()) return false;
    if ((*entry)->regular && (*entry)->path == name) return true;
  }
}

const PlatformRow* FindPlatformRow(std::span<const PlatformRow> rows, std::string_view key) {
  for (const auto& row : rows) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

}  // namespace

std::span<const PlatformRow> Platforms() { return kGemPlatforms; }

std::string PlatformKey() { return download::RunningPlatform().Key(); }

std::string_view LibraryFileName() {
#if defined(__APPLE__)
  return "librubydex_sys.dylib";
#else
  return "librubydex_sys.so";
#endif
}

std::string GemFileName(std::string_view platform) {
  return fmt::format("rubydex-{}-{}.gem", kLibraryVersion, platform);
}

base::Result<std::string> CacheDir() {
  std::string root;
#if defined(__APPLE__)
  auto home = base::home_dir();
  if (!home) return home.error();
  root = *home + "/Library/Caches";
#else
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && *xdg != '\0') {
    // A relative cache would put the library wherever the program runs.
    if (!base::path::is_abs(xdg)) return base::Error("path in $XDG_CACHE_HOME is relative");
    root = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return base::Error("neither $XDG_CACHE_HOME nor $HOME are defined");
    root = std::string(home) + "/.cache";
  }
#endif
  return base::path::join(root, "tarvo", "rubydex", kLibraryVersion);
}

base::Result<std::string> LibraryPath() {
  auto dir = CacheDir();
  if (!dir) return dir.error();
  return base::path::join(*dir, LibraryFileName());
}

Installation Installed() {
  auto path = LibraryPath();
  if (!path) return {};
  struct stat st;
  return Installation{*path, ::stat(path->c_str(), &st) == 0};
}

base::Result<std::string> ExtractLibrary(std::string_view gem, int64_t max_bytes) {
  using download::TarReader;
  auto outer = TarReader::Open(gem, TarReader::Compression::kNone);
  if (!outer) return outer.error();
  auto found = SeekGemMember(*outer, "data.tar.gz");
  if (!found) return found.error();
  if (!*found) return base::Error("the gem carries no data.tar.gz");
  // The inner archive is a part of the gem, so the gem's size bounds it.
  auto data = outer->ReadContent(static_cast<int64_t>(gem.size()));
  if (!data) return data.error();

  const std::string member = fmt::format("lib/rubydex/{}", LibraryFileName());
  auto inner = TarReader::Open(*data, TarReader::Compression::kGzip);
  if (!inner) return inner.error();
  auto lib = SeekGemMember(*inner, member);
  if (!lib) return lib.error();
  if (!*lib) return base::Error(fmt::format("the gem carries no {}", member));
  auto bytes = inner->ReadContent(max_bytes);
  if (!bytes) return base::Error::wrap(member, bytes.error());
  return bytes;
}

base::Result<std::string> Fetch(const base::Context& ctx, const FetchOptions& options) {
  const std::span<const PlatformRow> rows =
      options.platforms.empty() ? Platforms() : std::span<const PlatformRow>(options.platforms);
  const PlatformRow* row = FindPlatformRow(rows, options.platform_key);
  if (row == nullptr) {
    return base::Error::with_cause(fmt::format("{} ({})", kErrNoPlatform.text(), options.platform_key),
                                   kErrNoPlatform);
  }
  const std::string gem = GemFileName(row->platform);
  if (row->sha256.empty()) {
    return base::Error(fmt::format("no pinned digest for {} in this build; refusing to download it", gem));
  }

  const std::string url = fmt::format("{}/downloads/{}", options.registry, gem);
  download::Request request;
  request.url = url;
  request.max_body = options.max_gem_bytes;
  auto response = download::Get(ctx, request, options.client);
  if (!response) return base::Error::wrap(fmt::format("downloading {}", url), response.error());
  if (response->status != 200) return base::Error(fmt::format("downloading {}: HTTP {}", url, response->status));

  const std::string digest = base::sha256_hex(response->body);
  if (digest != row->sha256) {
    return base::Error(fmt::format("{} does not match its pinned digest (got {}, pinned {}); refusing to install it",
                                   url, digest, row->sha256));
  }
  auto library = ExtractLibrary(response->body);
  if (!library) return base::Error::wrap(fmt::format("reading {}", url), library.error());

  auto dir = CacheDir();
  if (!dir) return dir.error();
  if (auto st = base::make_dirs(*dir, 0755); !st) return st.error();
  const std::string path = base::path::join(*dir, LibraryFileName());
  // Written beside its place and renamed over it: a provider run of another
  // process sees no library or a whole one.
  if (auto st = base::write_file_atomic(path, *library, 0755); !st) return st.error();
  return path;
}

}  // namespace tarvo::rubydex
