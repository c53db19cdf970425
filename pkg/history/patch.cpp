/*
 * Computes the patch between two lists of text lines, applies a patch to a parent list, and writes
 * and reads the revision format that carries a facts patch and an insights patch behind a short
 * header. The work is done on string views over lines owned elsewhere, in bytewise order, because
 * diff, merge and encoding are single passes that rely on sorted input; Patch::Apply, ComputePatch
 * and Encode sort views of their input first. Reading goes from file through gzip to header and
 * body, and an inflate failure is carried along until the decoder reaches the place where the data
 * ends.
 */
#include "pkg/history/patch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include "internal/base/format.h"
#include "internal/base/json_writer.h"
#include "internal/base/sha256.h"
#include "pkg/history/blobs.h"
#include "pkg/history/gzip.h"
#include "pkg/history/revision_view.h"

namespace tarvo::history {
namespace {

constexpr std::string_view kRevisionMagic = "tarvo-history-revision 1";
constexpr std::string_view kHashPrefix = "sha256:";
constexpr size_t kMagicQuoteLimit = 40;
constexpr size_t kDelQuoteLimit = 80;
// Counts the sign and a possible carriage return but not the line feed; a line of exactly this
// length is still accepted.
constexpr size_t kMaxPatchLine = 10'485'760;
// Lines are fed to the digest in blocks of about this size: one update per
// line would cost more than the hashing of short lines itself.
constexpr size_t kHashBlock = 64 << 10;

template <class T>
bool sortedBytewise(const std::vector<T>& lines) {
  return std::is_sorted(lines.begin(), lines.end());
}

// Views of lines, sorted bytewise.
template <class T>
LineViews sortedViews(const std::vector<T>& lines) {
  // The views borrow the text of lines, so that vector must outlive the result and stay unchanged.
  // Only the views are reordered, never the caller's list.
  LineViews out(lines.begin(), lines.end());
  if (!sortedBytewise(lines)) std::sort(out.begin(), out.end());
  return out;
}

base::Error missingParentLine(std::string_view line) {
  return base::Error(fmt::format("patch removes a line the parent does not have ({}) — applied to the wrong parent",
                                 base::clip(line, kDelQuoteLimit)));
}

// The first line of del, in its own order, that the sorted parent (as a
// multiset) cannot give up.
std::string_view firstMissingDel(std::span<const std::string_view> have, std::span<const std::string_view> del) {
  // How many copies of a line are used up is kept at the index of its first copy. With have {a, a,
  // b} and del {a, a, a}, taken[0] reaches 2 and the third "a" is returned as missing.
  std::vector<size_t> taken(have.size(), 0);
  for (std::string_view line : del) {
    auto [lo, hi] = std::equal_range(have.begin(), have.end(), line);
    const size_t first = static_cast<size_t>(lo - have.begin());
    const size_t count = static_cast<size_t>(hi - lo);
    if (count == 0 || taken[first] == count) return line;
    taken[first]++;
  }
  return {};
}

// The text an interrupted stream ends with: its cause, else the end of data.
base::Error streamEndError(const base::Error* end_error) { return end_error ? *end_error : base::Error("EOF"); }

// Reads a revision's bytes line by line.
class RevisionCursor {
 public:
  explicit RevisionCursor(std::string_view data) : data_(data) {}

  // The next line without its "\n"; nullopt when the data ends first (the
  // rest is then left unread).
  std::optional<std::string_view> Line() {
    const size_t nl = data_.find('\n', pos_);
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view line = data_.substr(pos_, nl - pos_);
    pos_ = nl + 1;
    return line;
  }
  std::string_view Rest() const { return data_.substr(pos_); }
  size_t Remaining() const { return data_.size() - pos_; }
  std::string_view Take(size_t n) {
    // substr cuts n to what is left, so a short result is silent; a caller that needs exactly n
    // bytes has to check Remaining first.
    std::string_view out = data_.substr(pos_, n);
    pos_ += out.size();
    return out;
  }
  bool AtEnd() const { return pos_ >= data_.size(); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
};

// A decimal integer with an optional sign, the way a receipt length is
// written; the error reads like a strict integer parser's.
base::Result<int64_t> parseReceiptLength(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Checked before from_chars, which accepts a minus sign of its own: without this, "+-5" would
  // lose its plus and then parse as -5.
  const bool all_digits = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!all_digits) return base::Error(fmt::format("parsing {}: invalid syntax", base::quote(text)));
  int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) {
    return base::Error(fmt::format("parsing {}: value out of range", base::quote(text)));
  }
  // A negative length can name no bytes to read.
  if (negative && n != 0) return base::Error(fmt::format("parsing {}: negative length", base::quote(text)));
  return n;
}

base::Status decodeHeader(RevisionCursor& in, RevisionView& out, const base::Error* end_error) {
  // The receipt field ends the header, so parent and facts lines must come before it. They may
  // come in either order, a repeated one overwrites the earlier value, and one that does not
  // appear leaves its field empty.
  while (true) {
    std::optional<std::string_view> line = in.Line();
    if (!line) return base::Error::wrap("truncated header", streamEndError(end_error));
    const size_t space = line->find(' ');
    const std::string_view key = line->substr(0, space);
    // A line without a space is all key with an empty value, so a bare "receipt" fails as a bad
    // length and not as an unknown field.
    const std::string_view value = space == std::string_view::npos ? std::string_view() : line->substr(space + 1);
    if (key == "parent") {
      out.Parent = std::string(value);
    } else if (key == "facts") {
      out.FactsHash = std::string(value);
    } else if (key == "receipt") {
      auto n = parseReceiptLength(value);
      if (!n) return base::Error::wrap(fmt::format("bad receipt length {}", base::quote(value)), n.error());
      // Has to come before Take, which would hand a shortened receipt to the parser. With "receipt
      // 10" and 4 bytes left, the error is the stream's own if there is one, else "unexpected
      // EOF".
      if (static_cast<uint64_t>(*n) > in.Remaining()) {
        // Nothing at all left reads as the plain end; a part of it as a cut.
        base::Error cut = end_error ? *end_error : base::Error(in.AtEnd() ? "EOF" : "unexpected EOF");
        return base::Error::wrap("truncated receipt", std::move(cut));
      }
      auto receipt = facts::ParseReceipt(in.Take(static_cast<size_t>(*n)));
      if (!receipt) return base::Error::wrap("parsing receipt", receipt.error());
      out.Receipt = std::move(*receipt);
      // The writer ends the receipt with a line feed that its length does not count; it is stepped
      // over so that the body starts on a fresh line.
      if (!in.Line()) return base::Error::wrap("truncated after receipt", streamEndError(end_error));
      return {};
    } else {
      return base::Error(fmt::format("unknown header field {}", base::quote(key)));
    }
  }
}

base::Status decodeBodyLine(std::string_view line, PatchView*& current, RevisionView& out) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return {};
  // A section name stands without a sign, so a patch line whose text is "facts" arrives as
  // "+facts" or "-facts" and cannot be taken for a header.
  if (line == "facts") {
    current = &out.Facts;
    return {};
  }
  if (line == "insights") {
    current = &out.Insights;
    return {};
  }
  if (!current) return base::Error("patch line before any section header");
  if (line[0] == '+') {
    // The stored view points into the revision's bytes, with only the sign cut off.
    current->Add.push_back(line.substr(1));
  } else if (line[0] == '-') {
    current->Del.push_back(line.substr(1));
  } else {
    return base::Error(fmt::format("patch line starts with {}, want '+' or '-'",
                                   base::quote_rune(static_cast<unsigned char>(line[0]))));
  }
  return {};
}

base::Status decodeBody(RevisionCursor& in, RevisionView& out, const base::Error* end_error) {
  PatchView* current = nullptr;
  while (!in.AtEnd()) {
    std::optional<std::string_view> line = in.Line();
    // A last line without a line feed is measured by what remains and then decoded like the
    // others.
    const size_t length = line ? line->size() : in.Remaining();
    if (length > kMaxPatchLine) {
      return base::Error::wrap("reading patch", base::Error(fmt::format("line too long (more than {} bytes)",
                                                                        kMaxPatchLine)));
    }
    if (base::Status st = decodeBodyLine(line ? *line : in.Take(in.Remaining()), current, out); !st) return st;
  }
  // Reported only after the lines that did arrive, so a malformed line among them is named first.
  // This also keeps a cut stream from passing as a complete revision when the cut falls on a line
  // boundary.
  if (end_error) return base::Error::wrap("reading patch", *end_error);
  return {};
}

// The file order is not relied on: applying and encoding need both lists ascending, so a
// hand-ordered file is put right here. The check spares the usual sorted file a sort.
void sortPatch(PatchView& p) {
  if (!sortedBytewise(p.Del)) std::sort(p.Del.begin(), p.Del.end());
  if (!sortedBytewise(p.Add)) std::sort(p.Add.begin(), p.Add.end());
}

// Appends a patch's sorted lines in file order: by text, "+" before "-" for
// equal text.
void appendSortedPatchLines(std::span<const std::string_view> del, std::span<const std::string_view> add,
                            std::string& out) {
  size_t d = 0;
  size_t a = 0;
  auto put = [&out](char sign, std::string_view line) {
    out.push_back(sign);
    out.append(line);
    out.push_back('\n');
  };
  while (d < del.size() || a < add.size()) {
    // With del {a, c} and add {a, b} this writes +a, -a, +b, -c. RevisionImage::Of repeats the
    // same comparison, and the two must stay alike or its bytes differ from the encoded ones.
    if (a < add.size() && (d == del.size() || add[a] <= del[d])) {
      put('+', add[a++]);
    } else {
      put('-', del[d++]);
    }
  }
}

void appendPatchLines(const Patch& p, std::string& out) {
  appendSortedPatchLines(sortedViews(p.Del), sortedViews(p.Add), out);
}

size_t patchBytes(std::span<const std::string_view> lines) {
  size_t n = 0;
  // The 2 stands for the sign and the line feed that each written line gains.
  for (std::string_view line : lines) n += line.size() + 2;
  return n;
}

// Everything of a revision file before its facts patch.
base::Status appendRevisionHeader(std::string_view parent, std::string_view facts_hash, const facts::Receipt& r,
                                  std::string& out) {
  // Encoded into a string of its own because its length is written ahead of it, and so that a
  // failure leaves out untouched.
  std::string receipt;
  base::JsonWriter w(receipt);
  facts::WriteJSON(w, r);
  if (!w.ok()) return base::Error::wrap("encoding receipt", w.error());
  out.append(kRevisionMagic).push_back('\n');
  if (!parent.empty()) out.append("parent ").append(parent).push_back('\n');
  out.append("facts ").append(facts_hash).push_back('\n');
  out.append(fmt::format("receipt {}\n", receipt.size()));
  out.append(receipt).push_back('\n');
  // Opens the facts section, so the caller must append the facts lines next and then the
  // "insights" line with its own.
  out.append("facts\n");
  return {};
}

template <class Lines>
std::string hashLinesOf(const Lines& lines) {
  base::Sha256 digest;
  std::string block;
  block.reserve(kHashBlock);
  for (std::string_view line : lines) {
    // Where the blocks are cut does not affect the digest, which covers each line followed by a
    // line feed. With 65,530 bytes held, a line of 10 needs 11 more, passes 65,536 and makes the
    // block go out first.
    if (block.size() + line.size() + 1 > kHashBlock) {
      digest.update(block);
      block.clear();
      // A line too long for the block goes straight to the digest; the block was flushed just
      // above, so the order of the bytes holds.
      if (line.size() + 1 > kHashBlock) {
        digest.update(line);
        digest.update("\n");
        continue;
      }
    }
    block.append(line);
    block.push_back('\n');
  }
  digest.update(block);
  return std::string(kHashPrefix) + digest.finish_hex();
}

base::Result<std::string> readRevisionBytes(const std::string& path) {
  // Non-blocking, so that a FIFO put in a member's place cannot stall the
  // open, and no link followed out of the store.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    const int e = errno;
    // A missing file gets its own error value, so that callers can tell it from a file that cannot
    // be opened.
    if (e == ENOENT) return kErrContentsGone;
    return base::Error::wrap(fmt::format("opening {}", path), base::Error::from_errno("open", path, e));
  }
  std::string out;
  // Takes the error number as an argument because close may overwrite errno before the message is
  // built.
  auto fail = [&](int e) {
    ::close(fd);
    return base::Error::wrap(fmt::format("reading {}", path), base::Error::from_errno("read", path, e));
  };
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (!S_ISREG(st.st_mode)) return fail(EINVAL);
  // No revision file inflates past the bound, and none compresses to more.
  if (static_cast<uint64_t>(st.st_size) > kHistoryInflateLimit) return fail(EFBIG);
  out.resize(static_cast<size_t>(st.st_size));
  size_t have = 0;
  while (true) {
    // The file may have grown since fstat, and a full buffer would make read ask for zero bytes
    // and return 0, which looks like the end. So there is room before each read, even for an empty
    // file.
    if (have == out.size()) out.resize(out.size() + (64 << 10));
    const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(have);
  return out;
}

}  // namespace

int64_t Patch::Size() const {
  int64_t n = 0;
  for (const std::string& line : Del) n += static_cast<int64_t>(line.size()) + 2;
  for (const std::string& line : Add) n += static_cast<int64_t>(line.size()) + 2;
  return n;
}

// The first index at or after from whose line is not below key, searched
// outward from `from`: patch lines are few and close to where the last one
// landed, so most searches end after a few steps.
size_t gallopLowerBound(std::span<const std::string_view> lines, size_t from, std::string_view key) {
  size_t lo = from;
  size_t step = 1;
  size_t hi = from;
  // The distance from the start doubles: from 0, with the answer at 5, hi visits 0, 1, 2, 4 and 8
  // while lo follows to 5, and the binary search covers only 5 to 8. lo is one past a line known
  // to be below key.
  while (hi < lines.size() && lines[hi] < key) {
    lo = hi + 1;
    hi = from + step;
    step *= 2;
  }
  // The last jump may go past the end; lo never does, as it moves only after a line inside the
  // range was read.
  hi = std::min(hi, lines.size());
  return static_cast<size_t>(std::lower_bound(lines.begin() + static_cast<std::ptrdiff_t>(lo),
                                              lines.begin() + static_cast<std::ptrdiff_t>(hi), key) -
                             lines.begin());
}

base::Status applySorted(std::span<const std::string_view> parent, std::span<const std::string_view> del,
                         std::span<const std::string_view> add, LineViews& out) {
  // All three inputs must be sorted. On failure out keeps the lines merged so far, so callers must
  // use it only after success.
  out.clear();
  // Adding before subtracting, and capping the deletions at the parent's size, keeps the unsigned
  // sum from wrapping.
  out.reserve(parent.size() + add.size() - std::min(parent.size(), del.size()));
  // The parent lines between two patch lines are taken over as runs, found
  // by search: a patch is usually small against the image it changes.
  size_t p = 0;
  size_t d = 0;
  size_t a = 0;
  auto takeParentBelow = [&](std::string_view key) {
    const size_t q = gallopLowerBound(parent, p, key);
    out.insert(out.end(), parent.begin() + static_cast<std::ptrdiff_t>(p),
               parent.begin() + static_cast<std::ptrdiff_t>(q));
    p = q;
  };
  while (d < del.size() || a < add.size()) {
    // Deletions go first among equals, so a deletion is matched against the parent and not against
    // a line this patch adds. With parent {a, b, b, d}, del {b} and add {c}, one "b" is skipped
    // and the result is {a, b, c, d}.
    if (d < del.size() && (a == add.size() || del[d] <= add[a])) {
      takeParentBelow(del[d]);
      // The parent now stands at its first line not below the deletion, so if that one differs, no
      // further copy exists.
      if (p == parent.size() || parent[p] != del[d]) return missingParentLine(del[d]);
      ++p;
      ++d;
    } else {
      takeParentBelow(add[a]);
      out.push_back(add[a++]);
    }
  }
  out.insert(out.end(), parent.begin() + static_cast<std::ptrdiff_t>(p), parent.end());
  return {};
}

base::Result<std::vector<std::string>> Patch::Apply(const std::vector<std::string>& parent) const {
  const LineViews from = sortedViews(parent);
  const LineViews del = sortedViews(Del);
  const LineViews add = sortedViews(Add);
  LineViews out;
  if (base::Status st = applySorted(from, del, add, out); !st) {
    // The merge meets the smallest missing line first; the message names the
    // first one in Del's own order.
    if (!sortedBytewise(Del)) return missingParentLine(firstMissingDel(from, LineViews(Del.begin(), Del.end())));
    return st.error();
  }
  return toStrings(out);
}

Patch ComputePatch(const std::vector<std::string>& parent, const std::vector<std::string>& child) {
  // The sorted view lists are temporaries that end with this statement; p stays valid because its
  // views point at the strings of parent and child.
  const PatchView p = computePatchView(sortedViews(parent), sortedViews(child));
  return Patch{toStrings(p.Del), toStrings(p.Add)};
}

// The receipt is the only part that can fail, and it is encoded first, so
// the rest goes straight into out: a full image can be the size of the
// whole fact file.
base::Status Encode(const Revision& r, std::string& out) {
  if (base::Status st = appendRevisionHeader(r.Parent, r.FactsHash, r.Receipt, out); !st) return st;
  appendPatchLines(r.Facts, out);
  out.append("insights\n");
  appendPatchLines(r.Insights, out);
  return {};
}

base::Status encodeRevisionView(const RevisionView& r, std::string& out) {
  if (base::Status st = appendRevisionHeader(r.Parent, r.FactsHash, r.Receipt, out); !st) return st;
  // Sized once: the image is written into memory that is touched once.
  out.reserve(out.size() + patchBytes(r.Facts.Del) + patchBytes(r.Facts.Add) + patchBytes(r.Insights.Del) +
              patchBytes(r.Insights.Add) + 16);
  appendSortedPatchLines(r.Facts.Del, r.Facts.Add, out);
  out.append("insights\n");
  appendSortedPatchLines(r.Insights.Del, r.Insights.Add, out);
  return {};
}

base::Result<RevisionImage> RevisionImage::Of(const RevisionView& r) {
  RevisionImage image;
  if (base::Status st = appendRevisionHeader(r.Parent, r.FactsHash, r.Receipt, image.header_); !st) return st.error();
  // The header's first lines: the magic, the parent's, then the facts hash.
  const size_t facts_line = image.header_.find("\nfacts ");
  // The 7 is the length of the searched text with its leading line feed, which puts the position
  // on the first character of the hash.
  image.facts_hash_at_ = facts_line + 7;
  image.facts_hash_size_ = r.FactsHash.size();
  image.lines_.reserve(r.Facts.Del.size() + r.Facts.Add.size() + r.Insights.Del.size() + r.Insights.Add.size() + 1);
  // The order appendSortedPatchLines writes: additions first among equals.
  auto merge = [&image](std::span<const std::string_view> del, std::span<const std::string_view> add) {
    size_t d = 0;
    size_t a = 0;
    while (d < del.size() || a < add.size()) {
      if (a < add.size() && (d == del.size() || add[a] <= del[d])) {
        image.lines_.push_back({add[a++], '+'});
      } else {
        image.lines_.push_back({del[d++], '-'});
      }
    }
  };
  merge(r.Facts.Del, r.Facts.Add);
  // A sign of 0 marks the one line that is written without a sign byte.
  image.lines_.push_back({"insights", 0});
  merge(r.Insights.Del, r.Insights.Add);
  image.starts_.reserve(image.lines_.size());
  for (const Line& line : image.lines_) {
    // Each start is the offset of a line within the body, not counting the header. For "+ab"
    // followed by "-c" the starts are 0 and 4 and the body is 7 bytes long.
    image.starts_.push_back(image.body_size_);
    image.body_size_ += line.size();
  }
  return image;
}

bool RevisionImage::ReplaceFactsHash(std::string_view hash) {
  // Only a hash of the same length fits, since another length would move the bytes behind it and
  // with them the ranges callers ask for. On false the image is unchanged.
  if (hash.size() != facts_hash_size_) return false;
  header_.replace(facts_hash_at_, facts_hash_size_, hash);
  return true;
}

void RevisionImage::Append(size_t begin, size_t end, std::string& out) const {
  // The range is half open and cut to the image; an empty or reversed one appends nothing.
  // Adjacent ranges join without a gap, even when they split a line.
  end = std::min(end, size());
  if (begin >= end) return;
  out.reserve(out.size() + (end - begin));
  if (begin < header_.size()) {
    const size_t upto = std::min(end, header_.size());
    out.append(header_, begin, upto - begin);
    begin = upto;
  }
  if (begin >= end) return;
  uint64_t at = begin - header_.size();
  const uint64_t stop = end - header_.size();
  // The line that holds the first byte asked for.
  size_t k = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
  char scratch[1];
  for (; k < lines_.size() && at < stop; ++k) {
    const Line& line = lines_[k];
    // The line's bytes in order: its sign, its text, its line feed.
    const uint64_t first = starts_[k];
    const uint64_t last = first + line.size();
    uint64_t pos = at;
    // Only a range that reaches the line's first byte includes the sign; one that begins further
    // in has it already behind.
    if (line.sign != 0 && pos == first) {
      scratch[0] = line.sign;
      out.append(scratch, 1);
      ++pos;
    }
    const uint64_t text_first = first + (line.sign != 0 ? 1 : 0);
    const uint64_t text_last = text_first + line.text.size();
    if (pos < text_last && pos < stop) {
      // For "+abc" at offset 0 and the range 2 to 4, text_first is 1 and text_last is 4, so "bc"
      // is copied; pos then equals stop and the line feed is left for the next range.
      const uint64_t upto = std::min(text_last, stop);
      out.append(line.text.substr(static_cast<size_t>(pos - text_first), static_cast<size_t>(upto - pos)));
      pos = upto;
    }
    if (pos == text_last && pos < stop) {
      out.push_back('\n');
      ++pos;
    }
    at = std::min(last, stop);
  }
}

PatchView computePatchView(std::span<const std::string_view> from, std::span<const std::string_view> to) {
  PatchView out;
  size_t p = 0;
  size_t c = 0;
  while (p < from.size() || c < to.size()) {
    // Equal lines cancel one for one, so duplicates count: from {a, a, b} to {a, c} gives Del {a,
    // b} and Add {c}. Both inputs must be sorted, and both result lists then come out sorted too.
    if (c == to.size() || (p < from.size() && from[p] < to[c])) {
      out.Del.push_back(from[p++]);
    } else if (p == from.size() || to[c] < from[p]) {
      out.Add.push_back(to[c++]);
    } else {
      ++p;
      ++c;
    }
  }
  return out;
}

int64_t patchViewSize(const PatchView& p) {
  return static_cast<int64_t>(patchBytes(p.Del) + patchBytes(p.Add));
}

base::Result<RevisionView> decodeRevisionView(std::string_view bytes, const base::Error* end_error) {
  RevisionCursor in(bytes);
  std::optional<std::string_view> magic = in.Line();
  if (!magic || *magic != kRevisionMagic) {
    // Data without a line feed has no first line, so the error quotes its start instead.
    const std::string_view got = magic ? *magic : in.Rest();
    return base::Error(fmt::format("not an tarvo history revision (got {})",
                                   base::quote_clipped(got, kMagicQuoteLimit)));
  }
  // The patch lines of the result are views into bytes, which must outlive it; the parent and the
  // facts hash are copies.
  RevisionView out;
  if (base::Status st = decodeHeader(in, out, end_error); !st) return st.error();
  if (base::Status st = decodeBody(in, out, end_error); !st) return st.error();
  sortPatch(out.Facts);
  sortPatch(out.Insights);
  return out;
}

base::Result<Revision> DecodeRevision(std::string_view bytes) {
  auto view = decodeRevisionView(bytes);
  if (!view) return view.error();
  // Copies the lines out, so the result no longer depends on bytes.
  return toRevision(*view);
}

std::vector<std::string> toStrings(std::span<const std::string_view> lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

Revision toRevision(const RevisionView& view) {
  Revision out;
  out.Parent = view.Parent;
  out.FactsHash = view.FactsHash;
  out.Receipt = view.Receipt;
  out.Facts.Del = toStrings(view.Facts.Del);
  out.Facts.Add = toStrings(view.Facts.Add);
  out.Insights.Del = toStrings(view.Insights.Del);
  out.Insights.Add = toStrings(view.Insights.Add);
  return out;
}

// Shares its code with HashLines, so the same lines in the same order give the same hash whether
// held as views or strings.
std::string hashLineViews(std::span<const std::string_view> lines) { return hashLinesOf(lines); }

std::string HashLines(const std::vector<std::string>& lines) { return hashLinesOf(lines); }

base::Result<RevisionFileView> readRevisionFileView(const std::string& path, size_t max_bytes) {
  auto compressed = readRevisionBytes(path);
  if (!compressed) return compressed.error();
  if (base::Status st = gzipCheckHeader(*compressed); !st) {
    return base::Error::wrap(fmt::format("reading {}", path), st.error());
  }
  // Held on the heap so that its characters stay in place when the result is moved; a short string
  // moved by value would take its inline buffer along and leave the views dangling.
  auto bytes = std::make_unique<std::string>();
  base::Status inflated = gzipDecompressInto(*compressed, *bytes, max_bytes);
  // The compressed bytes are given up before decoding, so that they need not sit in memory beside
  // the inflated text and its views.
  compressed->clear();
  compressed->shrink_to_fit();
  // Going over the limit ends the read here. Other inflate errors go on to the decoder with the
  // bytes produced so far, so that the message can say which part was cut.
  if (!inflated && inflated.error().is(kErrInflatedTooLarge)) {
    return base::Error::wrap(fmt::format("reading {}", path), inflated.error());
  }
  auto rev = decodeRevisionView(*bytes, inflated ? nullptr : &inflated.error());
  if (!rev) return base::Error::wrap(path, rev.error());
  return RevisionFileView{std::move(bytes), std::move(*rev)};
}

base::Result<Revision> ReadRevisionFile(const std::string& path) {
  auto file = readRevisionFileView(path);
  if (!file) return file.error();
  // The copy is made while file still owns the text that the views refer to.
  return toRevision(file->rev);
}

}  // namespace tarvo::history
