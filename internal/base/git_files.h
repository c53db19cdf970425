// The files of a work tree and of its git directory that git opens on its
// own while it reads: the .gitignore and .gitattributes of the directories
// it looks at, the top level's .gitmodules and .mailmap, the git
// directory's info/exclude and info/attributes. They come with the
// repository, and one that is not a regular file holds git in its open (a
// FIFO until a writer comes, so until the time limit) or feeds it without
// end (a device). The check here runs before git does: it lists
// directories and reads the type of entries, never opens one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::base {

// Which of those files a read makes git open.
struct GitOpens {
  bool modules = false;          // the top level's .gitmodules (a diff or log that meets a submodule)
  bool mailmap = false;          // the top level's .mailmap (author names)
  bool info_attributes = false;  // the git directory's info/attributes
  // The .gitattributes of every directory from the top level down to the
  // one that holds the path read.
  bool path_attributes = false;
  // Every .gitignore and .gitattributes of the work tree (.git entries left
  // out), and the git directory's info/exclude.
  bool work_tree = false;

  bool any() const { return modules || mailmap || info_attributes || path_attributes || work_tree; }
};

// What each kind of read the program makes opens.
// A diff between commits, a log of names.
inline constexpr GitOpens kGitOpensCommits{.modules = true};
// A log that names authors (through the mailmap).
inline constexpr GitOpens kGitOpensAuthors{.modules = true, .mailmap = true};
// A blame of one path.
inline constexpr GitOpens kGitOpensBlame{.mailmap = true, .info_attributes = true, .path_attributes = true};
// An archive of a commit: its attributes come from the commit's tree.
inline constexpr GitOpens kGitOpensArchive{.info_attributes = true};
// A status, a diff against the work tree, a list of untracked files.
inline constexpr GitOpens kGitOpensWorkTree{.modules = true, .info_attributes = true, .work_tree = true};

// A file git would open that is not a regular file, as "<path> (a FIFO)" or
// "<path> (a device)", the path from the top level ("." for the top level
// itself is never one) or ".git/info/…"; none when there is none. Of
// several, the least path in byte order. The files of the work tree count
// as git opens them, without following a link (a link to a FIFO costs git
// no wait); .gitmodules and the git directory's files as what a link
// points to. A socket is no such file either: its open fails at once.
// path is the file a path_attributes read is about, relative to dir. The
// top level is the nearest directory from dir upwards that holds a ".git";
// when none does, git reads no work tree and there is none.
std::optional<std::string> IrregularGitFile(const std::string& dir, const GitOpens& opens,
                                            std::string_view path = {});

}  // namespace tarvo::base
