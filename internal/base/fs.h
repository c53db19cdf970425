// Small file-system helpers shared by every package that keeps files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"

namespace tarvo::base {

// The whole content of a file, read in chunks.
Result<std::string> read_file(const std::string& path);

// The error of a path that names a link, a directory, a FIFO, a socket or a
// device where a regular file must be.
inline const ErrorTag kErrNotRegular{"not a regular file"};
// The error of a file larger than a read's bound.
inline const ErrorTag kErrTooLarge{"file too large"};

// A regular file opened for reading, with its size when it was opened.
struct RegularFile {
  FileSource source;
  uint64_t size = 0;
};
// The file at path opened for reading only when it is a regular file: a
// symbolic link as its last component, a FIFO (never waited on), a socket,
// a device or a directory gives kErrNotRegular ("open <path>: not a regular
// file"); a missing file the open's own error (NotFound).
Result<RegularFile> open_regular(const std::string& path);
// The whole regular file, opened as open_regular opens it, unless it holds
// more than max_bytes bytes: then kErrTooLarge, judged from its size before
// anything is read (and again while reading, should it grow).
Result<std::string> read_regular_file(const std::string& path, size_t max_bytes);

// A temporary file older than this, in a directory other processes may be
// writing into at the same time, was left by a process that was killed: a
// write in progress is far younger.
inline constexpr std::chrono::hours kStaleTempAge{1};

// Removes what a process that was killed left behind in dir: every entry
// whose name match accepts and that was last modified before
// modified_before (a file, a link, or a directory with everything in it;
// links are never followed). Returns the names removed, in byte order. An
// entry of a process still at work is younger, and stays.
std::vector<std::string> remove_stale_entries(const std::string& dir,
                                              const std::function<bool(std::string_view)>& match,
                                              std::chrono::system_clock::time_point modified_before);

// Whether every component of rel (a relative slash path) that exists below
// root is a real directory: a symbolic link, a file or a special file among
// them is an error naming it, so that a directory the program writes into
// can never lead somewhere a repository's links point. Missing components
// are fine.
Status check_real_dirs(const std::string& root, std::string_view rel);

// Creates dir and its missing parents with mode (before the umask); an
// existing directory is fine, another kind of file there is ENOTDIR.
Status make_dirs(const std::string& dir, mode_t mode = 0755);

// The absolute path with every symbolic link, "." and ".." resolved
// (realpath); an error naming the path when it does not exist or cannot
// be resolved.
Result<std::string> real_path(const std::string& path);

// Where an absolute clean path leads once it is made: its deepest part that
// exists resolved as real_path resolves it, with the missing rest appended
// as written. A link there that resolves nowhere (dangling, a loop) is an
// error, so a directory made later can never follow it.
Result<std::string> real_path_of_existing(const std::string& path);

// The user's home directory ($HOME); "resolving home dir: $HOME is not
// defined" when it is unset or empty.
Result<std::string> home_dir();

}  // namespace tarvo::base
