// A published library's exported API is used by other repositories, which
// no snapshot of this one sees. The dead-code finder takes an exported
// declaration for an entry point (listed only with the entry points, and
// then as a low-confidence note) when the nearest manifest above its file
// publishes a library and declares no application entry point: a Cargo
// crate with a lib target and no bin that is not kept off crates.io, an
// npm package with main, module, exports, types or files that is not
// private, a Composer package of type library, a gem or a pod, a built
// Python package without a Django or served application beside it, a
// Swift package with a library product and no executable, a Go module
// without a main package, a Gradle or Maven build that publishes (a
// publishing block, Maven's distributionManagement or release plugins), an
// sbt build that configures its publishing, each making no program. A module that publishes nothing is used inside the
// repository, where its uses are seen.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/cancel.h"
#include "internal/orphans/collect.h"
#include "internal/orphans/sourceguard.h"

namespace tarvo::orphans {

// The prop that records the verdict on a symbol's facts, so that the tool
// and the summary over a published store see it.
inline constexpr std::string_view kLibraryApiProp = "library_api";

// What one manifest says of its directory.
enum class manifestVerdict { none, library, application };

// The verdict of one manifest from its name and text. files are the
// repository's walked files in byte order, for the layout a manifest
// leaves to convention (Cargo's src/lib.rs, src/main.rs and src/bin/, a
// Django manage.py beside a pyproject.toml); dir is the manifest's
// directory ("" at the root).
manifestVerdict judgeManifest(std::string_view name, std::string_view text, std::string_view dir,
                              std::span<const std::string_view> files);

// The files of a Cargo crate that build its programs, relative to its
// directory: src/main.rs and src/bin/ by convention, and each [[bin]]
// target's path; a program whose root is a main.rs in a directory of its
// own takes that directory, where its modules lie. One ending in "/" is a
// tree. What they declare is no API of the crate's library.
std::vector<std::string> cargoPrograms(std::string_view text);

// Reads the manifests among the walked files (through factpath, bounded as
// every configuration read) and sets LibraryAPI on each exported input of
// the repository that nothing references and that lies under a library's
// directory; returns how many it set.
size_t markLibraryApi(const base::Context& ctx, collected& c, const guardSources& sources);

}  // namespace tarvo::orphans
