// The read side's own form of a revision: its patch lines as views into the
// inflated bytes of its file, so that a replay moves views instead of
// copying every line of every member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/facts/snapshot.h"
#include "pkg/history/gzip.h"
#include "pkg/history/patch.h"

namespace tarvo::history {

using LineViews = std::vector<std::string_view>;

struct PatchView {
  LineViews Del;  // sorted bytewise
  LineViews Add;  // sorted bytewise
  bool Empty() const { return Del.empty() && Add.empty(); }
};

struct RevisionView {
  std::string Parent;
  std::string FactsHash;
  facts::Receipt Receipt;
  PatchView Facts;
  PatchView Insights;
};

// A revision file read into memory: the views of rev point into *bytes,
// which stays where it is however the record is moved.
struct RevisionFileView {
  std::unique_ptr<const std::string> bytes;
  RevisionView rev;
};

// Decodes a revision's uncompressed bytes. end_error, when given, is why the
// bytes stop where they do (a decompression failure): it takes the place of
// the plain end of the data in the messages.
base::Result<RevisionView> decodeRevisionView(std::string_view bytes, const base::Error* end_error = nullptr);
// ReadRevisionFile, keeping the lines as views. A file that inflates past
// max_bytes is refused (kErrInflatedTooLarge) before more of it is held.
base::Result<RevisionFileView> readRevisionFileView(const std::string& path,
                                                    size_t max_bytes = kHistoryInflateLimit);

// parent minus del plus add, all three sorted bytewise, into out (sorted);
// "patch removes a line the parent does not have (…)" when del names a line
// that parent lacks.
base::Status applySorted(std::span<const std::string_view> parent, std::span<const std::string_view> del,
                         std::span<const std::string_view> add, LineViews& out);

// ComputePatch of two sorted lists of views; the patch's views point into
// theirs.
PatchView computePatchView(std::span<const std::string_view> parent, std::span<const std::string_view> child);
// Patch::Size of a view.
int64_t patchViewSize(const PatchView& p);
// Encode of a revision held as views (its patches sorted bytewise): the
// same bytes Encode writes for the same revision.
base::Status encodeRevisionView(const RevisionView& r, std::string& out);

// The bytes encodeRevisionView writes for a revision, laid out so that any
// range of them is written without the rest: a large revision is compressed
// a member at a time on the workers and never held whole. The views of the
// revision must outlive the image.
class RevisionImage {
 public:
  static base::Result<RevisionImage> Of(const RevisionView& r);
  size_t size() const { return header_.size() + body_size_; }
  // The bytes before the first patch line, the facts hash among them.
  size_t HeaderSize() const { return header_.size(); }
  // Writes hash over the facts hash the image was made with, which must be
  // as long (false, and the image as it was, when it is not). Not while
  // Append reads the header.
  bool ReplaceFactsHash(std::string_view hash);
  // Appends the image's bytes [begin, end) to out.
  void Append(size_t begin, size_t end, std::string& out) const;

 private:
  // One line of the body: sign, text and line feed; a sign of 0 stands for
  // the text alone (the "insights" line between the two patches).
  struct Line {
    std::string_view text;
    char sign = 0;
    size_t size() const { return text.size() + (sign != 0 ? 2 : 1); }
  };
  std::string header_;  // up to and including the "facts" line
  size_t facts_hash_at_ = 0;  // where the facts hash lies in header_
  size_t facts_hash_size_ = 0;
  std::vector<Line> lines_;
  std::vector<uint64_t> starts_;  // each line's offset in the body
  uint64_t body_size_ = 0;
};

// HashLines of views.
std::string hashLineViews(std::span<const std::string_view> lines);

std::vector<std::string> toStrings(std::span<const std::string_view> lines);
Revision toRevision(const RevisionView& view);

}  // namespace tarvo::history
