// Following "$ref" references inside and between the documents of one
// repository, and the message information of an operation (schema.cpp).
// Paths here are repository-relative, lexically cleaned slash paths; files
// are read through the root's checks, so a link out of the repository, a
// FIFO or a device is never opened.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "internal/base/error.h"
#include "internal/base/value.h"

namespace tarvo::asyncapiextractor {

// A value as text: a text unchanged, an integer in decimal, any other
// number in its shortest plain decimal form with ".0" appended when that has
// no "." (a YAML 3.0 reads "3.0"), anything else (and absent) as "".
std::string stringValue(const base::Value* v);
// The value under key when m is a mapping holding it, else null.
const base::Value* member(const base::ValueMap* m, std::string_view key);
// stringValue of member(m, key).
std::string memberText(const base::ValueMap* m, std::string_view key);

// The last "/"-segment of a reference, "~1" unescaped to "/" and then "~0"
// to "~"; "" without a "/".
std::string refTail(std::string_view ref);

// Whether a cleaned repository-relative path stays inside the repository.
bool withinRoot(std::string_view rel);

// The value a JSON pointer fragment points at; mappings only.
base::Result<const base::Value*> jsonPointer(const base::Value& v, std::string_view fragment);

// Where a value led: the mapping it stands for (null for none), the file it
// was found in and the first reference followed ("" when there was none).
struct Resolved {
  const base::ValueMap* map = nullptr;
  std::string file;
  std::string firstRef;
};

// One per document read: its cache of decoded files starts with the
// document itself and is never shared with another document's.
class refResolver {
 public:
  refResolver(std::string_view root, std::string_view docPath, base::Value doc);
  refResolver(const refResolver&) = delete;
  refResolver& operator=(const refResolver&) = delete;

  // Follows "$ref" chains from v (written in file) to the mapping they end
  // at. A chain that loops, or a reference that cannot be followed, gives
  // none with empty file and reference.
  Resolved resolve(const base::Value* v, std::string_view file);

  struct Followed {
    const base::ValueMap* map = nullptr;  // null when the target is no mapping
    std::string file;
    bool ok = false;
  };
  // One reference written in file `from`. Remote references, absolute file
  // parts, targets outside the repository, unreadable or undecodable files
  // and bad fragments are not followed.
  Followed follow(std::string_view ref, std::string_view from);

  // The decoded document of a repository-relative file, read at most once.
  base::Result<const base::Value*> load(std::string_view path);

 private:
  std::string root_;
  std::map<std::string, base::Value, std::less<>> docs_;
};

// The message information of one operation.
struct messageInfo {
  std::string name, contentType, schemaFormat, schemaName, schemaDigest;
};

// The information of an operation's message value, written in file.
messageInfo messageInfoFor(const base::Value* message, std::string_view file, refResolver& r);

// The SHA-256 (lower-case hex) of the mapping's compact JSON text with
// sorted keys; "" when it cannot be encoded (a number that JSON lacks).
std::string schemaDigest(const base::ValueMap& payload);

}  // namespace tarvo::asyncapiextractor
