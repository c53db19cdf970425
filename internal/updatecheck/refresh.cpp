/*
 * Decides whether the cached answer has aged out and, if so, fetches a new manifest and stores it.
 * Due asks the question without a lock. Refresh asks it too, takes a lock shared between
 * processes, asks again and only then goes to the network. Any failure on the way ends Refresh
 * early, with the old cache still in place.
 */
#include <fmt/format.h>

#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/filelock/filelock.h"
#include "internal/updatecheck/updatecheck.h"

namespace tarvo::updatecheck {
namespace {

// An unreadable state counts as stale, so a missing cache leads to a fetch. The comparison is
// strict: a record exactly 12 hours old is due.
bool Fresh(const std::string& path) {
  auto state = ReadState(path);
  return state.ok() && std::chrono::system_clock::now() - state->checked_at < kFreshFor;
}

}  // namespace

base::Result<Manifest> Fetch(const base::Context& ctx, const Settings& s) {
  download::Request request;
  request.url = s.manifest_url;
  request.max_body = kMaxManifestBytes;
  // A longer body is cut, not refused, because DecodeManifest needs only a complete object at the
  // front.
  request.overflow = download::Overflow::kTruncate;
  request.time_limit = kFetchTimeLimit;
  auto response = download::Get(ctx.with_timeout(kFetchTimeLimit), request, s.client);
  if (!response) return response.error();
  if (!response->ok()) return base::Error(fmt::format("HTTP {}", response->status_text));
  auto manifest = DecodeManifest(response->body);
  if (!manifest) return manifest.error();
  // Without this, Refresh would cache an answer that names no release and count it as fresh for 12
  // hours.
  if (manifest->version.empty()) return base::Error("manifest has no version");
  return manifest;
}

bool Due(const Settings& s) {
  if (Suppressed(s)) return false;
  auto path = CachePath();
  return path.ok() && !Fresh(*path);
}

void Refresh(const base::Context& ctx, const Settings& s) {
  if (Suppressed(s)) return;
  auto path = CachePath();
  if (!path || Fresh(*path)) return;
  const std::string dir = base::path::dir(*path);
  // The lock lies in this directory too, so it has to exist before TryAcquire.
  if (!base::make_dirs(dir, 0755)) return;
  auto lock = filelock::TryAcquire(base::path::join(dir, "update-check"));
  // An error and a lock held elsewhere end alike: the holder does the fetching, and nobody waits
  // for it.
  if (!lock || !lock->has_value()) return;
  // Another process may have refreshed between the first look and the lock.
  if (Fresh(*path)) return;
  auto manifest = Fetch(ctx, s);
  if (!manifest) return;
  (void)WriteState(*path, State{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()),
                                std::move(*manifest)});
}

}  // namespace tarvo::updatecheck
