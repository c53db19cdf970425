// The small classifications every subsystem must answer alike: test code and
// module roles, route path joining, repository identity and labels,
// messaging protocols, client route sources, measured ecosystems, service
// coverage. Pure functions over constant tables, safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/facts/fact.h"

namespace tarvo::facts {

struct SnapshotMeta;

// A constant set of names, iterated in ascending byte order.
using NameSet = std::set<std::string, std::less<>>;

// Protocol kinds a declared cross-repository link may name as its `via`.
const NameSet& LinkerMechanisms();
// Route `source` values that mark a call made by a client, not an endpoint.
const NameSet& ClientCallSources();
// The client call sources found only in client applications.
const NameSet& ClientOnlySources();
// Dependency ecosystems whose dependencies are measured.
const NameSet& MeasuredEcosystems();
// Module props naming the compilation unit, in the order they are consulted.
inline constexpr std::array<std::string_view, 4> kCompilationUnitKeys = {
    "crate", "project", "jvm_module", "pub_package"};

// Whether a repository-relative slash path is test code: a segment (the file
// name included) that is a test directory name, a test file suffix of the
// base name, or the base name "conftest.py".
bool IsTestPath(std::string_view path);

// "test", "tooling" or "unknown" for a module directory; the first segment
// that decides wins.
std::string_view ModuleRoleForPath(std::string_view path);

// "/" followed by the non-empty segments of prefix and path: no trailing
// slash, no doubled ones; "/" when there are none.
std::string JoinRoutePath(std::string_view prefix, std::string_view path);

// Puts a prefix the framework serves a route under (a routes import, a
// blueprint, a parent include, a context path, a servers URL's base path)
// before the route's path: its name (and its "path" prop where it has one)
// is joined below the prefix, and "mount_prefix" records everything
// put before the path as written, an earlier prefix kept below the new one.
// A prefix without segments changes nothing.
void PrefixRoute(Fact& route, std::string_view prefix);

// Host and path of a git remote, lower-cased, without scheme, user
// information (credentials never survive it), port, trailing slashes or
// ".git": both "https://u:p@Githost:8443/Team/App.git/" and
// "git@githost:team/app.git" give "githost/team/app".
std::string NormalizeRemote(std::string_view url);

// The last element of a path, slashes and backslashes both separating.
std::string RepoDirName(std::string_view path);

// The repository name from the remote when there is one, else RepoDirName
// of the path.
std::string RepoLabel(std::string_view remote, std::string_view repo_path);

// Trimmed, lower-cased, without "-" and "_": the form linkers compare.
std::string NormalizeRepoLabel(std::string_view label);

// The normalised remote of the meta's git record, else the directory name.
std::string RepoIdentity(const SnapshotMeta& meta);
// Same remote when both have one; else same directory name when both have a
// path; else true.
bool SameRepo(const SnapshotMeta& a, const SnapshotMeta& b);

// Trimmed and lower-cased, with "kafka-secure" folded into "kafka".
std::string MessagingProtocolFamily(std::string_view protocol);
bool IsKafkaProtocol(std::string_view protocol);
// Whether a `source` value is one of the messaging operations found in code.
bool IsMessagingCodeSource(std::string_view source);

// The first non-empty text among the fact's compilation-unit props.
Str CompilationUnit(const Fact& fact);
int DependsOnCount(const Fact& fact);
// "connected", "coverage_gap" or "isolated".
std::string_view ClassifyService(int depends_on, int64_t detected, int64_t unresolved);

// The symbols in their order, keeping of the facts marked "conditional" only
// the first of each name and file.
std::vector<Fact> CanonicalSymbols(const std::vector<Fact>& symbols);

}  // namespace tarvo::facts
