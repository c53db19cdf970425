// The gems of a bundle found without running Bundler, which evaluates the
// Gemfile (the repository's own code): the gems Gemfile.lock pins from a
// gem source, read as data, looked up by their full names in the gem
// directories the user's environment names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::rubydex {

// The full names ("name-version", the version with its platform as the
// lockfile writes it, "nokogiri-1.16.0-x86_64-linux") of the gems the GEM
// sections of a Gemfile.lock text pin, in the lockfile's order, each once.
// Git and path sources are left out (their directories are not named
// after the gem), and so is a name that is not one plain path element.
std::vector<std::string> LockedGems(std::string_view lockfile);

// The installed gem directories to look in, in order: GEM_HOME, then each
// entry of GEM_PATH; only absolute paths, each once.
std::vector<std::string> GemHomes();

// For each gem root's Gemfile.lock pins, the directory "<home>/gems/<full
// name>" of the first home that holds it as a directory, with no link from
// the home down. A lockfile that is not a regular file, or is larger than
// any real one, pins nothing.
std::vector<std::string> LockedGemDirs(const std::string& root, const std::vector<std::string>& homes);

// A directory itself, not a link to one.
bool RealDirectory(const std::string& path);

}  // namespace tarvo::rubydex
