#include "internal/engine/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/log.h"
#include "internal/base/sha256.h"
#include "internal/parallel/map_files.h"

namespace tarvo::engine {

namespace {

constexpr std::array<std::string_view, 3> kPkgExemptGlobs = {"**/build/**", "**/tmp/**",
                                                             "**/dist/**"};
constexpr std::array<std::string_view, 3> kPkgExemptDirs = {"build", "tmp", "dist"};
// The files beside which a "build" directory is a build's output.
constexpr std::array<std::string_view, 20> kBuildManifests = {
    "CMakeLists.txt", "GNUmakefile",   "Makefile",        "Package.swift",      "build.gradle",
    "build.gradle.kts", "build.xml",   "Cargo.toml",      "meson.build",        "package.json",
    "pom.xml",        "pubspec.yaml",  "pyproject.toml",  "settings.gradle",    "settings.gradle.kts",
    "setup.cfg",      "setup.py",      "tsconfig.json",   "angular.json",       "project.yml"};

template <size_t N>
bool In(const std::array<std::string_view, N>& set, std::string_view s) {
  return std::find(set.begin(), set.end(), s) != set.end();
}

// One byte more than the longest path the system opens (PATH_MAX).
constexpr size_t kMaxPathBytes = 4096;

// An entry of a directory, with the type the directory gives it (DT_DIR,
// DT_LNK …; DT_UNKNOWN where the file system keeps none).
struct DirEntry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
  bool operator<(const DirEntry& o) const { return name < o.name; }
};

// A directory's entries in byte order of their names, "." and ".." left out.
base::Result<std::vector<DirEntry>> ListEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::Error::from_errno("open", dir, errno);
  std::vector<DirEntry> entries;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n != "." && n != "..") entries.push_back({std::string(n), e->d_type});
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return base::Error::from_errno("readdirent", dir, err);
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The names of a directory's entries in byte order, "." and ".." left out.
base::Result<std::vector<std::string>> ListDir(const std::string& dir) {
  auto entries = ListEntries(dir);
  if (!entries.ok()) return entries.error();
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (DirEntry& e : *entries) names.push_back(std::move(e.name));
  return names;
}

bool IsDirNoFollow(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether an entry is a directory, not through a link: the directory's own
// word for its type, or an lstat where it gives none.
bool IsDirEntry(const DirEntry& e, const std::string& abs) {
  return e.type == DT_UNKNOWN ? IsDirNoFollow(abs) : e.type == DT_DIR;
}

std::string JoinRel(const std::string& rel, const std::string& name) {
  return rel == "." ? name : rel + "/" + name;
}

std::string JoinAbs(const std::string& root, const std::string& rel) {
  if (rel == ".") return root;
  return root == "/" ? "/" + rel : root + "/" + rel;
}

// The first bytes of a regular file, not through a link; "" when it cannot
// be read. What is not a regular file is never opened (a device can act on
// its open); should one take a regular file's place between the two calls,
// the open does not wait and fstat refuses it.
std::string ReadHead(const std::string& abs, size_t limit) {
  struct stat before {};
  if (::lstat(abs.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return {};
  const int fd = ::open(abs.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    out.resize(limit);
    size_t got = 0;
    while (got < limit) {
      const ssize_t n = ::read(fd, out.data() + got, limit - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
  }
  ::close(fd);
  return out;
}

// Enough of a test file to reach its class declaration past the imports
// and doc comments.
constexpr size_t kTestHeadBytes = 64 * 1024;

bool IsPhpNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '\\' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool ExtendsPhpTestCase(std::string_view text) {
  constexpr std::string_view kw = "extends";
  for (size_t at = text.find(kw); at != std::string_view::npos; at = text.find(kw, at + 1)) {
    if (at > 0 && !IsSpaceByte(text[at - 1])) continue;
    size_t i = at + kw.size();
    if (i >= text.size() || !IsSpaceByte(text[i])) continue;
    while (i < text.size() && IsSpaceByte(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && IsPhpNameByte(text[i])) ++i;
    std::string_view name = text.substr(start, i - start);
    if (const size_t slash = name.rfind('\\'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.ends_with("TestCase") || name.ends_with("TestBase")) return true;
  }
  return false;
}

bool IsBuiltinTestFile(std::string_view rel, const std::function<std::string()>& head) {
  if (IsNativeOrKotlinTestFile(rel)) return true;
  const size_t slash = rel.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  if (base.size() < 5) return false;
  const std::string_view ext = base.substr(base.size() - 4);
  if (ext[0] != '.' || (ext[1] | 0x20) != 'p' || (ext[2] | 0x20) != 'h' || (ext[3] | 0x20) != 'p') return false;
  if (slash != std::string_view::npos) {
    const std::string_view dirs = rel.substr(0, slash);
    for (size_t start = 0;;) {
      const size_t next = dirs.find('/', start);
      const std::string_view seg = dirs.substr(start, next == std::string_view::npos ? next : next - start);
      if (seg == "tests" || seg == "test" || seg == "Tests") return true;
      if (next == std::string_view::npos) break;
      start = next + 1;
    }
  }
  return base.ends_with("Test.php") && ExtendsPhpTestCase(head());
}

void WalkSkips::Record(std::string line, bool dir) {
  ++(dir ? dir_count : count);
  if (sample.size() < kMaxSample) sample.push_back(std::move(line));
}

OutputDirExemption::OutputDirExemption(std::string root, const std::vector<std::string>& ignore)
    : root_(std::move(root)) {
  std::vector<std::string> rest;
  for (const auto& g : ignore) {
    if (!In(kPkgExemptGlobs, g)) rest.push_back(g);
  }
  rest_ = pathglob::Compile(rest);
}

bool OutputDirExemption::Exempt(std::string_view path, std::string_view glob, bool is_dir) {
  if (!In(kPkgExemptGlobs, glob)) return false;
  std::vector<std::string_view> segs;
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    segs.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const size_t examined = is_dir ? segs.size() : segs.size() - 1;
  std::string dir;
  for (size_t i = 0; i < examined; ++i) {
    if (i > 0) dir += '/';
    dir += segs[i];
    if (!In(kPkgExemptDirs, segs[i]) || Pkg(dir)) continue;
    if (segs[i] != "build" || BuildOutput(dir)) return false;
  }
  return !rest_.Match(path).has_value();
}

const std::vector<std::string>& OutputDirExemption::Entries(const std::string& dir) {
  if (auto it = entries_.find(dir); it != entries_.end()) return it->second;
  auto names = ListDir(JoinAbs(root_, dir));
  return entries_.emplace(dir, names.ok() ? std::move(*names) : std::vector<std::string>{}).first->second;
}

bool OutputDirExemption::Pkg(const std::string& dir) {
  const std::string abs = JoinAbs(root_, dir);
  for (const std::string& n : Entries(dir)) {
    if (n.size() >= 3 && n.ends_with(".py") && !IsDirNoFollow(abs + "/" + n)) return true;
  }
  return false;
}

bool OutputDirExemption::BuildOutput(std::string_view dir) {
  const size_t slash = dir.rfind('/');
  if (slash == std::string_view::npos) return true;  // the root's own
  const std::string parent(dir.substr(0, slash));
  const std::string abs = JoinAbs(root_, parent);
  for (const std::string& n : Entries(parent)) {
    if (In(kBuildManifests, n) && !IsDirNoFollow(abs + "/" + n)) return true;
  }
  return false;
}

namespace {

// What the walk does with one visited path, worked out from the path (and
// the few files the exemption and the PHP test rule read) so that each
// directory's entries are judged on the workers and the verdicts applied in
// walk order on the calling thread.
struct Verdict {
  std::string rel;
  bool listed = false;     // a non-directory entry: one of all_names
  bool too_long = false;   // a path the system cannot open: logged and counted
  bool test_file = false;  // one of test_files
  bool skip = false;       // counted and sampled, as skip_dir says
  bool skip_dir = false;
  std::string skip_line;
  bool file = false;   // one of files
  bool enter = false;  // a directory whose entries come next
};

// One directory's entries, judged in byte order of their names, and the
// listings of the directories among them that are entered, in that order.
struct Listing {
  std::vector<Verdict> entries;
  std::vector<size_t> entered;  // indexes of their listings
  std::optional<base::Error> error;  // the directory could not be listed
};

class WalkJudge {
 public:
  WalkJudge(const std::string& root, const std::vector<std::string>& ignore,
            const std::vector<std::string>& test_globs, std::string_view output_dir)
      : root_(root),
        ignore_set_(pathglob::Compile(ignore)),
        test_set_(pathglob::Compile(test_globs)),
        exemption_(root, ignore),
        output_dir_(output_dir) {}

  // Safe on several threads at once: the exemption, which keeps the
  // directories it lists, is asked under a lock.
  Verdict Judge(std::string rel, bool is_dir) {
    Verdict v;
    v.listed = !is_dir;
    std::optional<std::string_view> glob = ignore_set_.Match(rel);
    if (glob && !Exempt(rel, *glob, is_dir)) {
      if (is_dir) {
        if (rel != output_dir_) Skip(v, rel + "/ (glob: " + std::string(*glob) + ")", true);
      } else {
        v.test_file = test_set_.Match(rel).has_value();
        Skip(v, rel + " (glob: " + std::string(*glob) + ")", false);
      }
    } else if (IsIdeStub(rel)) {
      Skip(v, rel + (is_dir ? "/" : "") + " (IDE stub)", is_dir);
    } else if (!is_dir && IsBuiltinTestFile(rel, [&] { return ReadHead(JoinAbs(root_, rel), kTestHeadBytes); })) {
      v.test_file = true;
      Skip(v, rel + " (test file)", false);
    } else {
      v.file = !is_dir;
      v.enter = is_dir;
    }
    v.rel = std::move(rel);
    return v;
  }

  // The entries of the directory rel (its absolute path abs), each judged.
  Listing List(const base::Context& ctx, const std::string& rel, const std::string& abs) {
    Listing out;
    auto entries = ListEntries(abs);
    if (!entries.ok()) {
      out.error = entries.error();
      return out;
    }
    out.entries.reserve(entries->size());
    for (const DirEntry& entry : *entries) {
      if (ctx.cancelled()) break;  // the walk ends with the cancellation
      std::string child = JoinRel(rel, entry.name);
      const std::string child_abs = JoinAbs(root_, child);
      if (child_abs.size() >= kMaxPathBytes) {
        Verdict v;
        v.too_long = true;
        v.rel = std::move(child);
        out.entries.push_back(std::move(v));
        continue;
      }
      out.entries.push_back(Judge(std::move(child), IsDirEntry(entry, child_abs)));
    }
    return out;
  }

 private:
  static void Skip(Verdict& v, std::string line, bool dir) {
    v.skip = true;
    v.skip_dir = dir;
    v.skip_line = std::move(line);
  }

  bool Exempt(std::string_view rel, std::string_view glob, bool is_dir) {
    std::lock_guard lock(exemption_mu_);
    return exemption_.Exempt(rel, glob, is_dir);
  }

  const std::string& root_;
  const pathglob::Set ignore_set_;
  const pathglob::Set test_set_;
  std::mutex exemption_mu_;
  OutputDirExemption exemption_;
  std::string_view output_dir_;
};

// Applies one verdict to the result, as the walk meets it.
void Apply(WalkResult& r, Verdict& v) {
  if (v.too_long) {
    // The system opens no longer path: say so rather than lose it.
    base::logf("[engine] warning: skipping {}: its path is longer than {} bytes", base::quote_clipped(v.rel, 200),
               kMaxPathBytes - 1);
    r.skips.Record(base::clip(v.rel, 200) + " (path too long)", false);
    return;
  }
  if (v.listed) r.all_names.push_back(v.rel);
  if (v.test_file) r.test_files.push_back(v.rel);
  if (v.skip) r.skips.Record(std::move(v.skip_line), v.skip_dir);
  if (v.file) r.files.push_back(std::move(v.rel));
}

}  // namespace

WalkResult WalkRepo(const base::Context& ctx, const std::string& root_in,
                    const std::vector<std::string>& ignore,
                    const std::vector<std::string>& test_globs, std::string_view output_dir) {
  WalkResult r;
  std::string root = root_in;
  if (auto resolved = base::real_path(root_in); resolved.ok()) root = std::move(*resolved);
  WalkJudge judge(root, ignore, test_globs, output_dir);

  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) {
    r.error = base::Error::from_errno("lstat", root, errno);
    return r;
  }
  if (auto err = ctx.err()) {
    r.error = *err;
    return r;
  }
  Verdict top = judge.Judge(".", S_ISDIR(st.st_mode));
  const bool enter = top.enter;
  Apply(r, top);
  if (!enter) return r;

  // The directories are listed and their entries judged a depth at a time,
  // each directory of a depth on a worker; the verdicts are then applied
  // depth first, each directory's entries in byte order of their names, as
  // a walk on one thread meets them.
  std::vector<Listing> listings(1);
  std::vector<std::string> rels{"."};
  std::vector<size_t> level{0};
  while (!level.empty()) {
    auto list = [&](size_t i) { listings[i] = judge.List(ctx, rels[i], JoinAbs(root, rels[i])); };
    if (level.size() == 1) {
      list(level.front());
    } else {
      struct Done {};
      parallel::MapFiles(ctx, level, [&](size_t i) {
        list(i);
        return Done{};
      });
    }
    if (auto err = ctx.err()) {
      r.error = *err;
      return r;
    }
    std::vector<size_t> next;
    for (size_t i : level) {
      for (const Verdict& v : listings[i].entries) {
        if (!v.enter) continue;
        listings[i].entered.push_back(rels.size());
        next.push_back(rels.size());
        rels.push_back(v.rel);
      }
    }
    listings.resize(rels.size());
    level = std::move(next);
  }
  if (listings[0].error) {
    r.error = std::move(listings[0].error);
    return r;
  }

  struct Frame {
    size_t listing;
    size_t next = 0;          // the next entry to apply
    size_t next_entered = 0;  // the next entered directory's place in entered
  };
  std::vector<Frame> stack{Frame{0}};
  while (!stack.empty()) {
    Frame& top_frame = stack.back();
    Listing& listing = listings[top_frame.listing];
    if (top_frame.next == listing.entries.size()) {
      listing = Listing{};
      stack.pop_back();
      continue;
    }
    Verdict& v = listing.entries[top_frame.next++];
    const bool entered = v.enter;
    Apply(r, v);
    if (!entered) continue;
    const size_t child = listing.entered[top_frame.next_entered++];
    if (listings[child].error) {
      // One unreadable directory must not cost the whole snapshot.
      base::logf("[engine] warning: skipping unreadable directory {}: {}", rels[child], *listings[child].error);
      r.unreadable_dirs.push_back(rels[child]);
      continue;
    }
    stack.push_back(Frame{child});
  }
  return r;
}

FileResolver::FileResolver(const base::Context& ctx, const std::string& root, const std::vector<std::string>& paths)
    : root_(root), paths_(paths), file_dir_(paths.size()) {
  std::vector<std::string> dirs;
  std::map<std::string_view, size_t> dir_of;
  for (size_t i = 0; i < paths.size(); ++i) {
    const size_t slash = paths[i].rfind('/');
    const std::string_view dir = slash == std::string::npos ? std::string_view(".")
                                                            : std::string_view(paths[i]).substr(0, slash);
    auto [it, fresh] = dir_of.try_emplace(dir, dirs.size());
    if (fresh) dirs.emplace_back(dir);
    file_dir_[i] = it->second;
  }
  struct RealDir {
    std::optional<std::string> path;
  };
  std::vector<RealDir> real = parallel::MapFiles(ctx, dirs, [&](const std::string& dir) -> RealDir {
    auto resolved = base::real_path(JoinAbs(root, dir));
    if (!resolved.ok()) return {};
    return RealDir{std::move(*resolved)};
  });
  real_dirs_.reserve(real.size());
  for (RealDir& d : real) real_dirs_.push_back(std::move(d.path));
}

base::Result<std::string> FileResolver::Resolve(size_t i) const {
  const std::string& rel = paths_[i];
  const size_t slash = rel.rfind('/');
  const std::string_view name = slash == std::string::npos ? std::string_view(rel) : std::string_view(rel).substr(slash + 1);
  const std::optional<std::string>& real_dir = real_dirs_[file_dir_[i]];
  if (real_dir && !name.empty() && name != "." && name != "..") {
    std::string target = JoinAbs(*real_dir, std::string(name));
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
      if (!S_ISLNK(st.st_mode)) return target;
    } else if (errno == ENOENT) {
      // No such entry in a directory that resolves: resolving the whole
      // path would fail the same way.
      return base::Error::from_errno("realpath", JoinAbs(root_, rel), ENOENT);
    }
  }
  return base::real_path(JoinAbs(root_, rel));
}

std::map<std::string, std::string> ComputeFileHashes(const base::Context& ctx,
                                                     const std::string& root,
                                                     const std::vector<std::string>& paths) {
  const std::string real_root = [&] {
    auto r = base::real_path(root);
    return r.ok() ? *r : root;
  }();
  auto inside = [&](const std::string& real) { return real_root == "/" || real.starts_with(real_root + "/"); };
  // Whatever the path holds (a link, a ".."), the file read must lie
  // inside the repository.
  const FileResolver resolver(ctx, root, paths);
  struct Digest {
    std::optional<std::string> hex;
  };
  std::vector<size_t> order(paths.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto digests = parallel::MapFiles(ctx, order, [&](size_t i) -> Digest {
    auto target = resolver.Resolve(i);
    if (!target.ok() || !inside(*target)) return {};
    struct stat st {};
    if (::stat(target->c_str(), &st) != 0) return {};
    if (!S_ISREG(st.st_mode)) return {};
    auto hex = base::sha256_file_hex(*target);
    if (!hex.ok()) return {};
    return Digest{std::move(*hex)};
  });
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (digests[i].hex) out[paths[i]] = std::move(*digests[i].hex);
  }
  return out;
}

std::string FileModTime(const std::string& abs_path) {
  struct stat st {};
  if (::stat(abs_path.c_str(), &st) != 0) return {};
  const auto t = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
  return base::format_rfc3339_utc(t);
}

std::vector<facts::FileHash> FileHashesOf(const std::string& root,
                                          const std::map<std::string, std::string>& hashes) {
  std::vector<const std::pair<const std::string, std::string>*> entries;
  entries.reserve(hashes.size());
  for (const auto& entry : hashes) entries.push_back(&entry);
  // A stat for every file: on the workers, in the map's order.
  return parallel::MapFiles(base::Context::background(), entries, [&](const auto* entry) {
    return facts::FileHash{entry->first, entry->second, FileModTime(JoinAbs(root, entry->first))};
  });
}

}  // namespace tarvo::engine
