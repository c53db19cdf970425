// Telling the agent that an answer may be out of date: the reload check
// that adopts a graph another session of this workspace wrote, the
// stale-graph banner and the queue of notices shown in front of a result.

#include "internal/server/drift.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "internal/base/utf8.h"
#include "internal/base/log.h"
#include "internal/engine/receipts.h"
#include "internal/server/server.h"

namespace tarvo::server {

namespace {

constexpr auto kBannerTTL = std::chrono::seconds(30);
constexpr auto kMaxGraphAge = std::chrono::hours(24);
constexpr std::string_view kWarningSign = "\u26A0\uFE0F";

// The first 12 bytes of a snapshot id, "(none)" for none.
std::string ShortID(std::string_view id) {
  if (id.empty()) return "(none)";
  return std::string(id.substr(0, 12));
}

// The modification time of the file in nanoseconds since the epoch.
std::optional<int64_t> ModTime(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The nanoseconds are kept so that two rewrites within one second can still be told apart where
  // the file system records them.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

}  // namespace

std::string HumanizeDuration(std::chrono::nanoseconds d) {
  using std::chrono::duration_cast;
  if (d < std::chrono::hours(1)) return fmt::format("{}m", duration_cast<std::chrono::minutes>(d).count());
  const int64_t hours = duration_cast<std::chrono::hours>(d).count();
  if (hours < 24) return fmt::format("{}h", hours);
  // 50 hours divide to 2, so the text is "2d" and the two hours left over are dropped.
  return fmt::format("{}d", hours / 24);
}

std::string FreshnessBannerText(const engine::Staleness& s) {
  if (!s.too_old && s.changed.empty()) return "";
  std::vector<std::string> parts;
  if (s.too_old) parts.push_back(fmt::format("graph is {} old", HumanizeDuration(s.age)));
  for (const auto& c : s.changed) parts.push_back(fmt::format("{} ({})", c.label, c.reason));
  return fmt::format("{} Snapshot may be stale: {}. Run generate_snapshot to refresh.", kWarningSign,
                     fmt::join(parts, "; "));
}

std::string NoticeBlock(std::string_view notices, std::string_view banner) {
  if (notices.empty()) return std::string(banner);
  const std::string text = fmt::format("{} {}\n{}", kWarningSign, notices, banner);
  // With an empty banner the text ends in the line feed of the format; trimming removes it.
  return std::string(base::trim_ascii_space(text));
}

std::string Server::TakeNotices() {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(notice_mu_);
    // Swapping under the lock empties the queue in one step, so no notice is handed to two
    // callers, and the joining happens after the lock is released.
    taken.swap(notices_);
  }
  return fmt::format("{}", fmt::join(taken, "\n"));
}

std::string Server::ComputeFreshnessBanner() const {
  if (!eng_) return "";
  return FreshnessBannerText(eng_->Staleness(kMaxGraphAge, Now()));
}

std::string Server::FreshnessBanner() {
  // The lock is held while the banner is computed, so callers arriving together wait for one
  // computation instead of each running their own.
  std::lock_guard lock(fresh_mu_);
  const auto now = Now();
  // fresh_at_ decides whether the cache holds, not the text, so an empty banner is reused as well.
  // At exactly 30 seconds it is computed again.
  if (fresh_at_ && now - *fresh_at_ < kBannerTTL) return fresh_banner_;
  fresh_banner_ = ComputeFreshnessBanner();
  fresh_at_ = now;
  return fresh_banner_;
}

// Records the receipt's present time as known, so that the next ReloadIfRewritten takes it for
// unchanged. Without a readable file the earlier mark stays.
void Server::MarkReceiptSeen() {
  if (!cfg_) return;
  const auto path = engine::WorkspaceReceiptPath(engine::WorkspacePath(*cfg_));
  if (!path.ok()) return;
  const auto mod = ModTime(*path);
  if (!mod) return;
  std::lock_guard lock(reload_mu_);
  reload_seen_mod_ = mod;
}

bool Server::ReloadIfRewritten() {
  if (!reload_ || !cfg_) return false;
  // Held to the end, through the call of reload_, so that function must not call ReloadIfRewritten
  // or MarkReceiptSeen, which take the same lock.
  std::lock_guard lock(reload_mu_);
  const auto path = engine::WorkspaceReceiptPath(engine::WorkspacePath(*cfg_));
  if (!path.ok()) return false;
  const auto mod = ModTime(*path);
  if (!mod) return false;
  // Any difference counts, also an older time, as when a file is put back from a copy.
  if (reload_seen_mod_ == mod) return false;
  reload_seen_mod_ = mod;

  const auto receipt = engine::LoadWorkspaceReceipt(engine::WorkspacePath(*cfg_));
  if (!receipt.ok() || receipt->snapshot_id.empty()) return false;
  // Stops a second attempt or notice when the file was merely touched and still names the snapshot
  // handled before.
  if (receipt->snapshot_id == reload_tried_id_) return false;
  const auto served = eng_ ? eng_->Snapshot() : nullptr;
  if (served && served->meta.snapshot_id == receipt->snapshot_id) return false;

  // Without an engine both values are false. As long as no graph is loaded, the receipt is adopted
  // whatever repositories it names.
  const auto [same_repos, loaded] =
      eng_ ? eng_->ServesReposOf(*receipt) : std::pair<bool, bool>{false, false};
  if (loaded && !same_repos) {
    // Another session indexed other repositories: this one keeps its own
    // graph, and says so once per receipt.
    reload_tried_id_ = receipt->snapshot_id;
    base::logf("[server] workspace receipt names another graph (snapshot {}); not reloading",
               ShortID(receipt->snapshot_id));
    AddNotice(fmt::format(
        "Another agent session in this workspace snapshotted a different graph at {} ({}). This "
        "session keeps serving its own; call generate_snapshot to switch.",
        receipt->generated_at, receipt->RepoLabels(6)));
    return false;
  }

  // Trying instead of waiting keeps a tool call from hanging behind a long generation, and rules
  // out a deadlock with a thread that holds gen_mu_ and wants reload_mu_. The stored time has to
  // be cleared on this path, or the next check would return early as unchanged; reload_tried_id_
  // is not yet set for the same reason.
  if (!gen_mu_.try_lock()) {
    // A generation or the start-up restore is running: look again next time.
    reload_seen_mod_.reset();
    return false;
  }
  // Takes over the lock won by try_lock, so that it is released however the function is left.
  std::lock_guard gen(gen_mu_, std::adopt_lock);
  // Set before the reload, so a reload that brings nothing is not repeated for the same snapshot.
  reload_tried_id_ = receipt->snapshot_id;
  base::logf("[server] artifacts on disk are snapshot {}, serving {}: reloading",
             ShortID(receipt->snapshot_id), ShortID(served ? served->meta.snapshot_id : ""));
  if (const auto corpus = reload_()) SeedCorpus(*corpus);
  {
    std::lock_guard fresh(fresh_mu_);
    // The cached banner describes the graph served before; clearing its time makes the next
    // FreshnessBanner compute a new one.
    fresh_at_.reset();
  }
  // Says that a reload was run, whether or not it returned corpus data.
  return true;
}

}  // namespace tarvo::server
