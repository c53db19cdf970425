// Play routes files: the main router conf/routes and the routers
// conf/<name>.routes that it mounts under a prefix with include lines, read
// line by line into server route facts, for the root project and for every
// sbt sub-project (a directory of the walk holding conf/ beside app/). This
// is the one place where the extractor reads beyond the walked files, so it
// lists only those conf directories, never through a link, and opens each
// routes file as the fact-path reader does (inside the repository, regular
// files only).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/log.h"
#include "internal/base/utf8.h"
#include "internal/extractors/scalaextractor/pipeline.h"
#include "internal/extractors/scalaextractor/play.h"
#include "internal/factpath/factpath.h"
#include "internal/facts/vocab.h"
#include "internal/linescan/linescan.h"
#include "internal/textmatch/re_match.h"

namespace tarvo::scalaextractor {

namespace {

const RE2& playRouteLine() {
  static const RE2 re(R"re(^(GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)\s+(\S+)\s+(.+)$)re", textmatch::textOptions());
  return re;
}

const RE2& playIncludeLine() {
  static const RE2 re(R"re(^->\s+(\S+)\s+(\S+))re", textmatch::textOptions());
  return re;
}

const RE2& playTypedParam() {
  static const RE2 re(R"re(\$(\w+)<[^>]*>)re", textmatch::textOptions());
  return re;
}

// The texts every route fact repeats, beside the package's shared ones.
struct playTexts {
  base::Str framework{"framework"}, play{"play"}, playRoutes{"play-routes"}, role{"role"}, server{"server"},
      method{"method"}, path{"path"}, handler{"handler"}, unmounted{"unmounted"}, conf{"conf"};
};

const playTexts& playT() {
  thread_local const playTexts texts;
  return texts;
}

std::string_view playPiece(const re2::StringPiece& p) { return {p.data(), p.size()}; }

// The names of the entries of <root>/conf that are not directories, in byte
// order; none when conf is missing, is not a directory, is a symbolic link
// or cannot be read.
std::vector<std::string> playConfEntries(std::string_view root, std::string_view confRel) {
  const std::string conf = std::string(root.empty() ? "." : root) + "/" + std::string(confRel);
  const int fd = ::open(conf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return {};
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      isDir = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    if (!isDir) names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

facts::Fact playRouteFact(const base::Str& rel, const base::Str& conf, std::string_view prefix, const playRoute& route,
                          bool unmounted) {
  const scalaTexts& T = scalaT();
  const playTexts& P = playT();
  const base::Str path(composePlayPath(prefix, normalizePlayPath(route.path)));
  facts::Fact f;
  f.kind = T.route;
  f.name = path;
  f.file = rel;
  f.line = route.line;
  scalaSetProp(f, T.language, T.scala);
  scalaSetProp(f, P.framework, P.play);
  scalaSetProp(f, T.source, P.playRoutes);
  scalaSetProp(f, P.role, P.server);
  scalaSetProp(f, P.method, route.method);
  scalaSetProp(f, P.path, path);
  scalaSetProp(f, P.handler, normalizePlayHandler(route.handler));
  if (unmounted) scalaSetProp(f, P.unmounted, true);
  f.AddRelation(T.declares, conf);
  return f;
}

void playAppendRoutes(FactVec& out, const playRoutesFile& file, std::string_view prefix, bool unmounted) {
  const base::Str rel(file.rel);
  // The conf directory the file lies in: "conf" for the root project's.
  const std::string_view dir = std::string_view(file.rel).substr(0, file.rel.rfind('/'));
  const base::Str conf = dir == "conf" ? playT().conf : base::Str(dir);
  for (const playRoute& r : file.routes) out.push_back(playRouteFact(rel, conf, prefix, r, unmounted));
}

// The routes files of one Play project's conf directory ("" is the root
// project): its main router and the routers by the key that mounts them.
struct playProject {
  std::optional<playRoutesFile> mainFile;
  std::map<std::string, playRoutesFile, std::less<>> routers;
};

playProject readPlayProject(std::string_view root, std::string_view project) {
  const std::string confRel = project.empty() ? std::string("conf") : std::string(project) + "/conf";
  playProject out;
  for (const std::string& name : playConfEntries(root, confRel)) {
    const bool isMain = name == "routes";
    if (!isMain && !name.ends_with(".routes")) continue;
    const std::string rel = confRel + "/" + name;
    // A FIFO, a device or a link out of the repository cannot be opened,
    // and is passed over as a missing file would be.
    auto source = factpath::OpenInRoot(root, rel);
    if (!source.ok()) continue;
    playRoutesFile file = parsePlayRoutes(*source, rel);
    if (isMain) {
      out.mainFile = std::move(file);
    } else {
      out.routers.insert_or_assign(name.substr(0, name.size() - std::string_view(".routes").size()), std::move(file));
    }
  }
  return out;
}

std::vector<std::string_view> playSegments(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::string_view part : base::split_views(path, '/')) {
    if (!part.empty()) out.push_back(part);
  }
  return out;
}

bool playHasSegmentPrefix(std::string_view path, std::string_view prefix) {
  const std::vector<std::string_view> want = playSegments(prefix);
  const std::vector<std::string_view> have = playSegments(path);
  if (want.empty() || have.size() < want.size()) return false;
  return std::equal(want.begin(), want.end(), have.begin());
}

}  // namespace

playRoutesFile parsePlayRoutes(base::ByteSource& source, std::string_view rel) {
  playRoutesFile out;
  out.rel = std::string(rel);
  linescan::Scanner scanner(source);
  int lineNo = 0;
  while (scanner.Scan()) {
    ++lineNo;
    const std::string_view line = base::trim_space(scanner.Text());
    if (line.empty() || line.front() == '#' || line.front() == '+') continue;
    const re2::StringPiece text(line.data(), line.size());
    re2::StringPiece first, second, rest;
    if (RE2::PartialMatch(text, playIncludeLine(), &first, &second)) {
      out.includes.push_back({std::string(playPiece(first)), std::string(playPiece(second)), lineNo});
      continue;
    }
    if (RE2::PartialMatch(text, playRouteLine(), &first, &second, &rest)) {
      out.routes.push_back({std::string(playPiece(first)), std::string(playPiece(second)),
                            std::string(base::trim_space(playPiece(rest))), lineNo});
    }
  }
  if (const base::Status err = scanner.Err(); !err.ok()) {
    base::logf("[scala-extractor] error reading {}: {}", rel, err.error());
  }
  return out;
}

std::string playRouterStem(std::string_view router) {
  if (router.ends_with(".Routes")) router.remove_suffix(7);
  if (router.ends_with(".routes")) router.remove_suffix(7);
  const size_t dot = router.rfind('.');
  return std::string(dot == std::string_view::npos ? router : router.substr(dot + 1));
}

std::string normalizePlayPath(std::string_view path) {
  std::string out(path);
  RE2::GlobalReplace(&out, playTypedParam(), R"(:\1)");
  if (out.find('*') != std::string::npos) {
    std::string joined;
    bool first = true;
    for (std::string_view seg : base::split_views(out, '/')) {
      if (!first) joined += '/';
      first = false;
      if (seg.starts_with('*')) {
        joined += ':';
        seg.remove_prefix(1);
      }
      joined += seg;
    }
    out = std::move(joined);
  }
  if (!out.starts_with('/')) out.insert(out.begin(), '/');
  return out;
}

std::string normalizePlayHandler(std::string_view handler) {
  return std::string(base::trim_space(handler.substr(0, handler.find('('))));
}

std::string composePlayPath(std::string_view prefix, std::string_view path) {
  if (prefix.empty() || playHasSegmentPrefix(path, prefix)) return std::string(path);
  return facts::JoinRoutePath(prefix, path);
}

std::vector<std::string> playSubProjects(const std::vector<std::string>& files) {
  // A project's directory holds its conf/ beside its app/ sources, as every
  // sbt sub-project of a multi-project Play build lays them out.
  std::set<std::string, std::less<>> withConf, withApp;
  for (const std::string& f : files) {
    for (const auto& [segment, into] : {std::pair<std::string_view, std::set<std::string, std::less<>>*>{"/conf/", &withConf},
                                        {"/app/", &withApp}}) {
      for (size_t at = f.find(segment); at != std::string::npos; at = f.find(segment, at + 1)) {
        into->insert(f.substr(0, at));
      }
    }
  }
  std::vector<std::string> out;
  for (const std::string& dir : withConf) {
    if (withApp.contains(dir)) out.push_back(dir);
  }
  return out;
}

FactVec extractPlayRoutes(std::string_view root, const std::vector<std::string>& files) {
  std::vector<playProject> projects;
  projects.push_back(readPlayProject(root, ""));
  for (const std::string& project : playSubProjects(files)) projects.push_back(readPlayProject(root, project));
  // The build compiles every project's routers into one set of router
  // classes, so a main file mounts a sub-project's conf/admin.routes as
  // admin.Routes. By key in byte order, which is the order unmounted routers
  // are reported in; of two projects' routers of one key the root's, then
  // the first sub-project's, is the one mounted.
  std::map<std::string, std::deque<const playRoutesFile*>, std::less<>> routers;
  for (const playProject& p : projects) {
    for (const auto& [key, file] : p.routers) routers[key].push_back(&file);
  }
  FactVec out;
  for (const playProject& p : projects) {
    if (!p.mainFile) continue;
    playAppendRoutes(out, *p.mainFile, "", false);
    // Only a main file mounts routers, each once: a router included twice
    // keeps the first prefix and is not reported as unmounted.
    for (const playInclude& inc : p.mainFile->includes) {
      auto it = routers.find(playRouterStem(inc.router));
      if (it == routers.end() || it->second.empty()) continue;
      playAppendRoutes(out, *it->second.front(), inc.prefix, false);
      it->second.pop_front();
    }
  }
  for (const auto& [key, queued] : routers) {
    for (const playRoutesFile* file : queued) playAppendRoutes(out, *file, "", true);
  }
  return out;
}

}  // namespace tarvo::scalaextractor
