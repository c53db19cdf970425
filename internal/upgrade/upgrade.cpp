/*
 * Carries an upgrade from the question of the newest release to the installed file. Run goes
 * through the steps in a fixed order: decline for pip, ask the API for the latest tag, derive the
 * asset names, download archive and checksum, verify, extract, replace. Each step returns a Result
 * or Status, and the first failure ends the run. Archive and program are held in memory
 * throughout, and only the last step touches the installed executable.
 */
#include "internal/upgrade/upgrade.h"

#include <cstdlib>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/base/executable.h"

namespace tarvo::upgrade {
namespace {

// Removes one "v" at most and returns a view into the argument, which must outlive the result.
std::string_view WithoutV(std::string_view v) {
  if (v.starts_with('v')) v.remove_prefix(1);
  return v;
}

// Progress is a courtesy: without a sink nothing is written, and a failed write does not stop the
// upgrade.
void Say(const Options& o, std::string_view text) {
  if (o.progress != nullptr) (void)o.progress->Write(text);
}

// The tag_name of one JSON object at the front of the answer.
base::Result<std::string> TagName(std::string_view body) {
  // Reading from a stream takes one JSON value and leaves the rest, so bytes after the object, or
  // a cut among them, do no harm.
  std::istringstream in{std::string(body)};
  nlohmann::json doc;
  try {
    in >> doc;
  } catch (const nlohmann::json::exception& e) {
    return base::Error(e.what());
  }
  // A null answer and a missing or null tag_name give an empty string, which LatestVersion turns
  // into one error of its own; other wrong types are reported here.
  if (doc.is_null()) return std::string();
  if (!doc.is_object()) return base::Error("the latest release is not a JSON object");
  auto it = doc.find("tag_name");
  if (it == doc.end() || it->is_null()) return std::string();
  if (!it->is_string()) return base::Error("tag_name is not a string");
  return it->get<std::string>();
}

base::Result<std::string> DownloadAsset(const base::Context& ctx, const std::string& url, const Options& o) {
  download::Request request;
  request.url = url;
  // Unlike LatestVersion this does not ask for truncation, since a cut archive is of no use.
  request.max_body = o.max_asset;
  auto response = download::Get(ctx, request, o.client);
  if (!response) return response.error();
  if (!response->ok()) return base::Error(fmt::format("HTTP {}", response->status_text));
  return std::move(response->body);
}

}  // namespace

// The executable stays empty, which stands for the running one. Only the sink's address is kept,
// so the sink must outlive the options.
Options BuildOptions(base::ByteSink& progress) {
  Options o;
  o.release = updatecheck::BuildRelease();
  o.platform = download::RunningPlatform();
  o.progress = &progress;
  return o;
}

std::string ExternallyManaged(const Options& options) {
  if (options.release.install_method != "pip") return "";
  std::string exe = options.executable;
  if (exe.empty()) {
    auto located = base::executable_path();
    // The decline holds even when the path cannot be found; the text then names the installation
    // in general words.
    exe = located ? *located : "this installation";
  }
  return fmt::format(
      "tarvo was installed with pip, which owns {}.\n\n"
      "Self-updating would replace that file behind pip's back: pip's recorded hash for\n"
      "the package would no longer match, and the next pip operation would undo the\n"
      "upgrade without saying so.\n\n"
      "Upgrade with:\n"
      "  pip install -U tarvo-cli\n",
      exe);
}

base::Result<std::string> LatestVersion(const base::Context& ctx, const Options& options) {
  if (options.release.repository.empty()) return base::Error("this build names no release repository");
  download::Request request;
  request.url = fmt::format("{}/repos/{}/releases/latest", options.release.api_base, options.release.repository);
  request.headers.emplace_back("Accept", "application/vnd.github+json");
  // An empty variable counts as unset, so no bearer header without a token is sent.
  if (const char* token = std::getenv("GITHUB_TOKEN"); token != nullptr && *token != '\0') {
    request.headers.emplace_back("Authorization", std::string("Bearer ") + token);
  }
  request.max_body = kMaxReleaseAnswer;
  request.overflow = download::Overflow::kTruncate;
  auto response = download::Get(ctx, request, options.client);
  if (!response) return response.error();
  if (!response->ok()) return base::Error(fmt::format("GitHub API returned {}", response->status_text));
  auto tag = TagName(response->body);
  if (!tag) return tag.error();
  if (tag->empty()) return base::Error("no tag_name in latest release");
  // Copied into a string because the view points into tag, which ends with this function.
  return std::string(WithoutV(*tag));
}

base::Result<AssetNames> AssetNamesFor(std::string_view version, const download::Platform& platform,
                                       const updatecheck::Release& release) {
  static constexpr std::string_view kPublished[] = {"linux/amd64", "linux/arm64", "darwin/amd64", "darwin/arm64",
                                                    "windows/amd64"};
  // The key has to match a list entry exactly, in the form "linux/amd64".
  const std::string key = platform.Key();
  bool published = false;
  for (std::string_view p : kPublished) published = published || p == key;
  if (!published) {
    return base::Error(fmt::format("no prebuilt release for {}; install manually from {}", key,
                                   release.ReleasesPage()));
  }
  // Version "v0.4.30" on linux/amd64 gives "tarvo-0.4.30-linux-amd64", the stem of all three
  // names.
  const std::string base = fmt::format("tarvo-{}-{}-{}", WithoutV(version), platform.os, platform.arch);
  return AssetNames{base + ".tar.gz", base + ".upgrade.sha256", platform.os == "windows" ? base + ".exe" : base};
}

base::Status Run(const base::Context& ctx, std::string_view current_version, const Options& options) {
  // Asked before any request, so a pip build declines without the network.
  if (std::string declined = ExternallyManaged(options); !declined.empty()) {
    Say(options, declined);
    return {};
  }
  const std::string current(WithoutV(current_version));
  auto latest = LatestVersion(ctx, options);
  if (!latest) return base::Error::wrap("resolving latest version", latest.error());
  // This tests equality, not order: any other latest tag is installed. A "dev" build has no number
  // to compare and always goes on.
  if (current != "dev" && current == *latest) {
    Say(options, fmt::format("tarvo is already up to date (v{})\n", current));
    return {};
  }
  auto names = AssetNamesFor(*latest, options.platform, options.release);
  if (!names) return names.error();

  Say(options, fmt::format("==> Downloading tarvo v{} for {}/{} ...\n", *latest, options.platform.os,
                           options.platform.arch));
  // LatestVersion took the "v" off, so it is put back for the tag in the path: 0.4.30 gives
  // "/releases/download/v0.4.30".
  const std::string base = fmt::format("{}/{}/releases/download/v{}", options.release.download_base,
                                       options.release.repository, *latest);
  auto archive = DownloadAsset(ctx, base + "/" + names->archive, options);
  if (!archive) return base::Error::wrap(fmt::format("downloading {}", names->archive), archive.error());
  auto checksum = DownloadAsset(ctx, base + "/" + names->checksum, options);
  if (!checksum) return base::Error::wrap(fmt::format("downloading {}", names->checksum), checksum.error());

  Say(options, "==> Verifying checksum ...\n");
  // Must stay ahead of ExtractBinary, so that no archive is unpacked before its hash matches.
  if (auto st = VerifyChecksum(*archive, *checksum); !st) return st.error();
  Say(options, "==> Extracting ...\n");
  // The limit on the download applies again to the unpacked program, since a small archive can
  // hold a far larger file.
  auto binary = ExtractBinary(*archive, names->binary, options.max_asset);
  if (!binary) return binary.error();
  Say(options, "==> Installing ...\n");
  if (auto st = ReplaceExecutable(*binary, options); !st) return st.error();
  Say(options, fmt::format("Upgraded tarvo v{} -> v{}\n", current, *latest));
  return {};
}

}  // namespace tarvo::upgrade
