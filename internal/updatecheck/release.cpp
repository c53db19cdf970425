/*
 * Turns the build's release macros into one Release value and derives the addresses that follow
 * from it.
 */
#include "internal/updatecheck/release.h"

#include <fmt/format.h>

#include "internal/updatecheck/build_settings.h"

namespace tarvo::updatecheck {

std::string Release::ReleasesPage() const { return fmt::format("{}/{}/releases", download_base, repository); }

std::string Release::InstallerCommand() const {
  return fmt::format("curl -fsSL {}/{}/main/install.sh | sh", raw_base, repository);
}

const Release& BuildRelease() {
  // Built on the first call and shared from then on, so the returned reference stays valid.
  static const Release release = [] {
    Release r{TARVO_RELEASE_API_BASE, TARVO_RELEASE_DOWNLOAD_BASE, TARVO_RELEASE_RAW_BASE,
              TARVO_RELEASE_REPOSITORY, TARVO_UPDATE_MANIFEST_URL, TARVO_INSTALL_METHOD};
    // A manifest address set by the build wins. Otherwise repository "owner/name" gives
    // download_base + "/owner/name/releases/latest/download/version.json"; with neither set the
    // address stays empty, which turns the check off.
    if (r.manifest_url.empty() && !r.repository.empty()) {
      r.manifest_url = fmt::format("{}/{}/releases/latest/download/version.json", r.download_base, r.repository);
    }
    return r;
  }();
  return release;
}

}  // namespace tarvo::updatecheck
