// Replacing a file so that readers see the old contents or the new ones,
// never a part.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "internal/base/error.h"

namespace tarvo::base {

// Writes bytes to a new file beside path (".<base>.tmp-<random>", readable
// and writable by the owner only while written), flushes it to disk, closes
// it, gives it exactly `mode` (the umask does not apply) and renames it over
// path. The temporary file is removed on every failure, so a failed call
// leaves any previous file as it was. Errors are the failing system call's,
// naming the file: "createtemp dir/.x.tmp-*: no such file or directory",
// "write ...", "chmod ...", "rename <tmp> <path>: ...".
Status write_file_atomic(const std::string& path, std::string_view bytes, mode_t mode);

// The same temporary file, put in place without replacing anything: a file,
// directory or symbolic link (a dangling one too) already at path, even one
// that appeared while the bytes were written, fails the call with an error
// of kind Exists ("link <tmp> <path>: file exists") and is left untouched.
// The file ends up whole or not at all; the temporary name is always gone.
Status write_file_new(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace tarvo::base
