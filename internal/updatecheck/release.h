// Where this build's releases are published: build settings (CMake cache
// variables TARVO_RELEASE_*, TARVO_UPDATE_MANIFEST_URL and
// TARVO_INSTALL_METHOD). An empty repository means the build names no
// release repository: the update check is off and upgrade has nowhere to
// look.
#pragma once

#include <string>

namespace tarvo::updatecheck {

struct Release {
  std::string api_base;       // the hosting service's REST API
  std::string download_base;  // its web address, where release assets live
  std::string raw_base;       // where files of the repository are served raw
  std::string repository;     // "owner/name"; empty when none
  std::string manifest_url;   // the latest release's version.json; empty when none
  std::string install_method; // "" or "pip"

  // The releases page of the repository.
  std::string ReleasesPage() const;
  // The command that reinstalls from the repository's installer script.
  std::string InstallerCommand() const;
};

const Release& BuildRelease();

}  // namespace tarvo::updatecheck
