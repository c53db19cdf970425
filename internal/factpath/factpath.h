// Operations on the paths facts carry. Fact paths always use "/", whatever
// the host system, so these follow slash-path rules, never the platform's.
#pragma once

#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/fs.h"
#include "internal/base/io.h"
#include "internal/base/path.h"

namespace tarvo::factpath {

// The non-empty parts joined with "/" and cleaned; "" when all are empty.
template <class... A>
  requires(sizeof...(A) > 0 && (std::convertible_to<const A&, std::string_view> && ...))
std::string Join(const A&... parts) {
  return base::path::join({std::string_view(parts)...});
}
// The shortest equivalent slash path ("." for an empty result).
inline std::string Clean(std::string_view p) { return base::path::clean(p); }
// Everything before the last "/", cleaned; "." without a "/".
inline std::string Dir(std::string_view p) { return base::path::dir(p); }
// Whole-name glob match: "*", "?", "[...]" (negated by "^"), "\\" escapes;
// a malformed pattern gives base::path::kErrBadPattern.
inline base::Result<bool> Match(std::string_view pattern, std::string_view name) {
  return base::path::match(pattern, name);
}
// A cleaned repository-relative path (what Join gives) that stays inside the
// repository: not empty, not absolute, neither ".." nor below it.
inline bool StaysInside(std::string_view cleaned) {
  return !cleaned.empty() && cleaned != ".." && !cleaned.starts_with("/") && !cleaned.starts_with("../");
}
// A path a user wrote in a declaration, with every "\\" turned into "/".
std::string Declared(std::string_view p);

// The error of a fact path that does not lead to a file inside its root.
inline const base::ErrorTag kErrOutsideRoot{"path leads outside the repository"};
// The error of a path that names a directory, FIFO, socket or device (the
// base library's, so that either name tests it).
inline const base::ErrorTag& kErrNotRegular = base::kErrNotRegular;
// The error of a file larger than a read's bound (ReadInRootAtMost).
inline const base::ErrorTag& kErrTooLarge = base::kErrTooLarge;

// The host path of a fact's file under a repository root, once it is known to
// stay inside: the file must be relative, must not climb out with "..", and
// after resolving symbolic links (root's own included) it must lie inside the
// resolved root. The answer is the resolved path. A file that does not exist
// gives the resolving error (NotFound).
base::Result<std::string> InRoot(std::string_view root, std::string_view file);

// The bytes of a fact's regular file under root, checked as InRoot does.
// Directories, FIFOs, sockets and devices are refused without being opened.
base::Result<std::string> ReadInRoot(std::string_view root, std::string_view file);

// The regular file, checked and opened as ReadInRoot does, for a reader that
// stops early (a line scan that needs only a file's head).
base::Result<base::FileSource> OpenInRoot(std::string_view root, std::string_view file);

// At most the first max_bytes bytes of the file, checked and opened as
// ReadInRoot does: for sniffing a file's first line without reading it all.
base::Result<std::string> ReadPrefixInRoot(std::string_view root, std::string_view file, size_t max_bytes);

// The whole file, checked and opened as ReadInRoot does, unless it holds more
// than max_bytes bytes: then kErrTooLarge, judged from the open file's size
// before anything is read, so a huge document costs no memory.
base::Result<std::string> ReadInRootAtMost(std::string_view root, std::string_view file, size_t max_bytes);

// The most bytes a configuration file that an extractor reads beside its
// sources may hold (a tsconfig.json and every file it extends, an ORM
// schema, a package manifest): far above any hand-written one, and small
// enough that a hostile file costs little.
inline constexpr size_t kConfigFileLimit = size_t{16} << 20;

// A configuration file under root, read as ReadInRootAtMost reads it with
// kConfigFileLimit. A missing file is only an error; any other refusal (a
// link that leads out of the repository, a FIFO, a device, a file past the
// limit) is also logged, once per file in a process, as
// "[<reader>] skipping file <quoted file>: <why>".
base::Result<std::string> ReadConfigInRoot(std::string_view root, std::string_view file, std::string_view reader);

}  // namespace tarvo::factpath
