// Line-multiset patches and the revision file: how one revision's fact and
// finding lines are stored as a delta against the member before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/snapshot.h"

namespace tarvo::history {

// A delta between two multisets of lines, both lists sorted bytewise.
struct Patch {
  std::vector<std::string> Del;
  std::vector<std::string> Add;

  bool Empty() const { return Del.empty() && Add.empty(); }
  // Every line's length plus 2 (its sign and line feed in a revision file).
  int64_t Size() const;
  // The child lines, sorted bytewise; an error when a Del line is missing
  // from the parent.
  base::Result<std::vector<std::string>> Apply(const std::vector<std::string>& parent) const;
};

Patch ComputePatch(const std::vector<std::string>& parent, const std::vector<std::string>& child);

// The content of one revision file.
struct Revision {
  std::string Parent;     // the facts hash of the member before; empty for member 1
  std::string FactsHash;  // of the fact lines this member reconstructs
  facts::Receipt Receipt;
  Patch Facts;
  Patch Insights;
};

// The uncompressed bytes of a revision file appended to out; "encoding
// receipt: …" when the receipt cannot be encoded (nothing appended).
base::Status Encode(const Revision& r, std::string& out);
// A revision from its uncompressed bytes.
base::Result<Revision> DecodeRevision(std::string_view bytes);

// "sha256:" and the hex SHA-256 of the lines in the order given, each
// followed by a line feed.
std::string HashLines(const std::vector<std::string>& lines);

// Opens, decompresses and decodes one revision file; kErrContentsGone (see
// blobs.h) when the file is missing.
base::Result<Revision> ReadRevisionFile(const std::string& path);

}  // namespace tarvo::history
