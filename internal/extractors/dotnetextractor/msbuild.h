// MSBuild project and solution files: the project index that tags each
// directory's module with its project, the project records read from the
// project files with their solutions, and the project graph written into the
// module facts with the NuGet dependency facts (msbuild.cpp).
//
// Only the files handed in are read, always inside the repository; nothing
// an MSBuild file imports or references is opened.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::dotnetextractor {

struct projectInfo {
  std::string dir;
  std::string name;
};

struct nugetRef {
  std::string id;
  std::string version;
};

struct msbuildProject {
  std::string file;
  std::string dir;
  std::string assembly;
  std::string language;
  std::vector<std::string> refs;
  std::vector<nugetRef> packages;
  std::string tfm;
  std::string outputType;
  bool isTest = false;
  std::string solution;
};

// Shared, so that a solution tagging a project found through the directory
// index changes the listed record.
using projectList = std::vector<std::shared_ptr<msbuildProject>>;
// Module facts by directory; iterated in ascending byte order.
using moduleTable = std::map<std::string, facts::Fact, std::less<>>;

bool isProjectFile(std::string_view path);
bool isSolutionFile(std::string_view path);
// Longest directory first, equal lengths in byte order.
std::vector<projectInfo> buildProjectIndex(const std::vector<std::string>& projectPaths);
projectList parseProjects(std::string_view root, const std::vector<std::string>& projectPaths,
                          const std::vector<std::string>& solutionPaths);
// Null when the file cannot be read.
std::shared_ptr<msbuildProject> parseProjectFile(std::string_view root, std::string_view path);
// A repository-relative directory; empty for a reference outside the
// repository (climbing out, or rooted) or to no project file.
std::string resolveProjectRef(std::string_view projectDir, std::string_view reference);
std::vector<std::string> parseSolution(std::string_view root, std::string_view path);
// Completes the module table in place; returns the NuGet dependency facts.
std::vector<facts::Fact> applyMSBuild(moduleTable& modules, const projectList& projects);

}  // namespace tarvo::dotnetextractor
