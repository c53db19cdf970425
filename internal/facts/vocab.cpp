#include "internal/facts/vocab.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "internal/base/utf8.h"
#include "internal/facts/lower.h"
#include "internal/facts/snapshot.h"

namespace tarvo::facts {

namespace {

using base::decode_rune;

template <class F>
void EachPiece(std::string_view s, char sep, F&& f) {
  for (;;) {
    size_t i = s.find(sep);
    if (!f(s.substr(0, i))) return;
    if (i == std::string_view::npos) return;
    s.remove_prefix(i + 1);
  }
}

const NameSet& TestDirNames() {
  static const NameSet set = {
      "test", "tests", "testing", "testutil", "testutils", "testdata", "integrationTests",
      "integration_tests", "mock", "mocks", "fixture", "fixtures", "spec", "specs", "__tests__",
      "Tests", "Mocks", "androidTest", "commonTest", "jvmTest", "iosTest", "nativeTest",
      "tests_common", "test_utils", "benches"};
  return set;
}

// GoogleTest's and XCTest's file names, and PHPUnit's "*Test.php", mark a
// test file wherever it sits: beside the code it tests (table/table_test.cc)
// or in a folder of another name (UnitTests/).
constexpr std::string_view kTestFileSuffixes[] = {
    "_test.go",      "_test.py",  "_spec.rb",    ".test.ts",       ".test.tsx",    ".spec.ts",
    ".spec.tsx",     ".test.js",  ".test.jsx",   ".spec.js",       ".spec.jsx",    ".e2e-spec.ts",
    ".e2e-spec.tsx", ".e2e.ts",   ".e2e.tsx",    "_test.cc",       "_test.cpp",    "_unittest.cc",
    "Tests.swift",   "Test.php",  "-test.cc",    "-test.cpp",      "_test.c",      "-test.c",
    "_unittest.cpp", "_tests.cc", "_tests.cpp"};

// A Kotlin Multiplatform or Android test source set: a lower camel case
// directory name ending in "Test" (commonTest, jvmTest, androidUnitTest,
// wasmJsTest, linuxX64Test) right under a "src" directory, where Gradle
// keeps source sets; elsewhere (a package named abTest) it is code.
bool IsTestSourceSet(std::string_view parent, std::string_view seg) {
  if (parent != "src") return false;
  if (seg.size() <= 4 || !seg.ends_with("Test") || seg[0] < 'a' || seg[0] > 'z') return false;
  const char before = seg[seg.size() - 5];
  return (before >= 'a' && before <= 'z') || (before >= '0' && before <= '9');
}

std::string_view ModuleRoleOfSegment(std::string_view seg) {
  static const std::pair<std::string_view, std::string_view> kRoles[] = {
      {"test", "test"},       {"tests", "test"},         {"Test", "test"},
      {"Tests", "test"},      {"spec", "test"},          {"specs", "test"},
      {"androidTest", "test"}, {"androidUnitTest", "test"}, {"testFixtures", "test"},
      {"bin", "tooling"},     {"scripts", "tooling"},    {"Scripts", "tooling"},
      {"fastlane", "tooling"}, {"ci_scripts", "tooling"},
  };
  for (const auto& [word, role] : kRoles) {
    if (seg == word) return role;
  }
  return {};
}

// The text after the last "/" of the normalised remote.
std::string RepoNameFromRemote(std::string_view remote) {
  std::string n = NormalizeRemote(remote);
  size_t i = n.rfind('/');
  if (i == std::string::npos) return {};
  return n.substr(i + 1);
}

std::string RemoteIdentity(const SnapshotMeta& meta) {
  return meta.git ? NormalizeRemote(meta.git->remote) : std::string();
}

}  // namespace

const NameSet& LinkerMechanisms() {
  static const NameSet set = {"http",   "http-client",    "grpc",          "graphql",
                              "kafka",  "import",         "shared_symbols", "object-storage"};
  return set;
}

const NameSet& MeasuredEcosystems() {
  static const NameSet set = {"go", "npm", "rubygems", "cargo", "pub", "pypi"};
  return set;
}

const NameSet& ClientCallSources() {
  static const NameSet set = {
      "graphql-tag",       "graphql-ruby-string", "graphql-code-first-decorator",
      "graphql-nexus",     "graphql-pothos",      "graphql-client-call",
      "go-http-client",    "python-http-client",  "ts-http-client",
      "ruby-http-client",  "php-http-client",     "java-http-client",
      "feign",             "retrofit",            "urlsession",
      "swift-endpoint",    "go-grpc-client",      "ts-grpc-client",
      "python-grpc-client", "scala-http-client",  "dart-http-client",
      "angular-router",    "configured-http-client"};
  return set;
}

const NameSet& ClientOnlySources() {
  static const NameSet set = {"retrofit", "urlsession", "swift-endpoint", "dart-http-client"};
  return set;
}

bool IsTestPath(std::string_view path) {
  if (path.empty()) return false;
  const NameSet& dirs = TestDirNames();
  bool hit = false;
  std::string_view parent;
  EachPiece(path, '/', [&](std::string_view seg) {
    hit = dirs.contains(seg) || IsTestSourceSet(parent, seg);
    parent = seg;
    return !hit;
  });
  if (hit) return true;
  size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (std::string_view suffix : kTestFileSuffixes) {
    if (base.ends_with(suffix)) return true;
  }
  return base == "conftest.py";
}

std::string_view ModuleRoleForPath(std::string_view path) {
  std::string_view role;
  std::string_view parent;
  EachPiece(path, '/', [&](std::string_view seg) {
    role = ModuleRoleOfSegment(seg);
    if (role.empty() && IsTestSourceSet(parent, seg)) role = "test";
    parent = seg;
    if (!role.empty()) return false;
    size_t start = 0;
    for (size_t i = 0; i <= seg.size(); ++i) {
      if (i < seg.size() && seg[i] != '-' && seg[i] != '_') continue;
      std::string_view piece = seg.substr(start, i - start);
      if (piece == "spec" || piece == "specs" || piece == "test" || piece == "tests") {
        role = "test";
        return false;
      }
      start = i + 1;
    }
    return true;
  });
  return role.empty() ? std::string_view("unknown") : role;
}

std::string JoinRoutePath(std::string_view prefix, std::string_view path) {
  std::string out;
  for (std::string_view part : {base::trim_space(prefix), base::trim_space(path)}) {
    EachPiece(part, '/', [&](std::string_view seg) {
      if (!seg.empty()) out.append("/").append(seg);
      return true;
    });
  }
  return out.empty() ? std::string("/") : out;
}

void PrefixRoute(Fact& route, std::string_view prefix) {
  const std::string added = JoinRoutePath(prefix, "");
  if (added == "/") return;
  route.name = Str(JoinRoutePath(added, route.name.view()));
  if (const Value* path = route.Prop("path"); path != nullptr && path->as_string() != nullptr) {
    route.SetProp("path", Str(JoinRoutePath(added, path->as_string()->view())));
  }
  const Str& mounted = route.PropString("mount_prefix");
  route.SetProp("mount_prefix", Str(JoinRoutePath(added, mounted.view())));
}

std::string NormalizeRemote(std::string_view url) {
  std::string_view s = base::trim_space(url);
  if (s.empty()) return {};
  std::string t;
  if (size_t scheme = s.find("://"); scheme != std::string_view::npos) {
    s.remove_prefix(scheme + 3);
    // User information ends at the last "@" of the authority; a query or a
    // fragment may carry a token as well, and neither names the repository.
    if (size_t at = s.substr(0, s.find_first_of("/?#")).rfind('@'); at != std::string_view::npos) {
      s.remove_prefix(at + 1);
    }
    s = s.substr(0, s.find_first_of("?#"));
    size_t slash = s.find('/');
    if (slash != std::string_view::npos) {
      std::string_view host = s.substr(0, slash);
      size_t colon = host.rfind(':');
      if (colon != std::string_view::npos) host = host.substr(0, colon);
      t.assign(host).append(s.substr(slash));
    } else {
      t.assign(s);
    }
  } else if (size_t at = s.substr(0, s.find_first_of("?#")).rfind('@'); at != std::string_view::npos) {
    t.assign(s.substr(at + 1));
    t.resize(std::min(t.size(), t.find_first_of("?#")));
    if (size_t colon = t.find(':'); colon != std::string::npos) t[colon] = '/';
  } else {
    t.assign(s);
  }
  while (!t.empty() && t.back() == '/') t.pop_back();
  if (t.size() >= 4 && t.ends_with(".git")) t.resize(t.size() - 4);
  while (!t.empty() && t.back() == '/') t.pop_back();
  return ToLower(t);
}

std::string RepoDirName(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t i = path.find_last_of("/\\");
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string RepoLabel(std::string_view remote, std::string_view repo_path) {
  std::string name = RepoNameFromRemote(remote);
  return name.empty() ? RepoDirName(repo_path) : name;
}

std::string NormalizeRepoLabel(std::string_view label) {
  std::string s = ToLower(base::trim_space(label));
  std::erase_if(s, [](char c) { return c == '-' || c == '_'; });
  return s;
}

std::string RepoIdentity(const SnapshotMeta& meta) {
  std::string id = RemoteIdentity(meta);
  return id.empty() ? RepoDirName(meta.repo_path) : id;
}

bool SameRepo(const SnapshotMeta& a, const SnapshotMeta& b) {
  std::string ra = RemoteIdentity(a);
  std::string rb = RemoteIdentity(b);
  if (!ra.empty() && !rb.empty()) return ra == rb;
  if (!a.repo_path.empty() && !b.repo_path.empty()) {
    return RepoDirName(a.repo_path) == RepoDirName(b.repo_path);
  }
  return true;
}

std::string MessagingProtocolFamily(std::string_view protocol) {
  std::string f = ToLower(base::trim_space(protocol));
  if (f == "kafka-secure") return "kafka";
  return f;
}

bool IsKafkaProtocol(std::string_view protocol) { return MessagingProtocolFamily(protocol) == "kafka"; }

bool IsMessagingCodeSource(std::string_view source) {
  return source == "go-kafka-call" || source == "typescript-kafka-call";
}

Str CompilationUnit(const Fact& fact) {
  for (std::string_view key : kCompilationUnitKeys) {
    const Str& v = fact.PropString(key);
    if (!v.empty()) return v;
  }
  return {};
}

int DependsOnCount(const Fact& fact) {
  int n = 0;
  for (const Relation& r : fact.Rels()) n += r.kind == "depends_on";
  return n;
}

std::string_view ClassifyService(int depends_on, int64_t detected, int64_t unresolved) {
  if (depends_on > 0) return "connected";
  if (detected > 0 && unresolved > 0) return "coverage_gap";
  return "isolated";
}

std::vector<Fact> CanonicalSymbols(const std::vector<Fact>& symbols) {
  struct PairHash {
    size_t operator()(const std::pair<std::string_view, std::string_view>& p) const noexcept {
      return std::hash<std::string_view>()(p.first) * 31 + std::hash<std::string_view>()(p.second);
    }
  };
  std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> seen;
  std::vector<Fact> out;
  out.reserve(symbols.size());
  for (const Fact& f : symbols) {
    if (f.PropBool("conditional") && !seen.emplace(f.name.view(), f.file.view()).second) continue;
    out.push_back(f);
  }
  return out;
}

}  // namespace tarvo::facts
