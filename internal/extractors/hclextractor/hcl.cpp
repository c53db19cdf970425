// Terraform and HCL files read with patterns and a brace scanner.
#include "internal/extractors/hclextractor/hcl.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/extractors/detectnames/detectnames.h"
#include "internal/factpath/factpath.h"

namespace tarvo::hclextractor {
namespace {

// Compiled once; RE2 matches in linear time, so a hostile file cannot make
// the scan blow up.
struct hclPatterns {
  // With (?m), ^ matches at each line's start, but \s* can also run over newlines, so a match may
  // begin on blank lines above the keyword. Both labels must be quoted: a resource with a single
  // label does not match.
  RE2 resource_header{R"re((?m)^\s*(resource|data)\s+"([^"]+)"\s+"([^"]+)"\s*\{)re"};
  RE2 named_header{R"re((?m)^\s*(module|variable|output|provider)\s+"([^"]+)"\s*\{)re"};
  // After exactly two whitespace characters the name must start at once, so an attribute indented
  // by four spaces, as inside a nested map, is not taken for a local value.
  RE2 local_attr{R"re((?m)^\s{2}([A-Za-z_][\w-]*)\s*=)re"};
  // The third name is optional: data.aws_caller_identity.me.account_id gives the groups data,
  // aws_caller_identity and me, while var.region leaves the last one empty.
  RE2 reference{R"re(\b(var|local|module|data)\.([A-Za-z_][\w-]*)(?:\.([A-Za-z_][\w-]*))?)re"};
  RE2 module_source{R"re((?m)^\s*source\s*=\s*"([^"]+)")re"};
  RE2 depends_on_list{R"re((?ms)depends_on\s*=\s*\[([^\]]*)\])re"};
  // This fits almost any dotted lower-case name, so its matches mean something only after a check
  // against the declared addresses.
  RE2 address{R"re(\b([a-z][a-z0-9_]*)\.([A-Za-z_][\w-]*)\b)re"};
};

// The patterns are compiled on the first call; the language makes that initialisation happen once
// even when several threads arrive together.
const hclPatterns& hclRe() {
  static const hclPatterns p;
  return p;
}

// Calls fn(groups) for every non-overlapping match of re in text, groups[0]
// being the whole match; none of the patterns can match the empty text.
template <class Fn>
void hclEachMatch(const RE2& re, std::string_view text, Fn&& fn) {
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(static_cast<size_t>(n));
  size_t pos = 0;
  // The whole text stays the subject and only the start position moves, so ^ and \b are judged by
  // the byte that really precedes a match. Passing a cut-off tail would make every restart look
  // like the beginning of a line.
  const re2::StringPiece whole(text.data(), text.size());
  while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, groups.data(), n)) {
    fn(groups);
    const size_t end = static_cast<size_t>(groups[0].data() + groups[0].size() - text.data());
    // Advancing by at least one byte guarantees that the loop ends.
    pos = end > pos ? end : pos + 1;
  }
}

// The part must point into text itself, as a match group does; for a copy the pointer difference
// would be meaningless.
size_t hclOffset(std::string_view text, re2::StringPiece part) {
  return static_cast<size_t>(part.data() - text.data());
}

// The offsets of a text's newlines, so that the line of any offset costs a
// binary search rather than a count from the start.
class hclLineIndex {
 public:
  explicit hclLineIndex(std::string_view text) {
    for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) newlines_.push_back(i);
  }
  // 1-based line of the byte at offset.
  int LineAt(size_t offset) const {
    return static_cast<int>(std::lower_bound(newlines_.begin(), newlines_.end(), offset) - newlines_.begin()) + 1;
  }

 private:
  std::vector<size_t> newlines_;
};

std::string hclStr(re2::StringPiece s) { return std::string(s.data(), s.size()); }

// The list must be sorted bytewise, as Extract prepares it; a binary search over an unsorted list
// would miss entries.
bool hclKnown(const std::vector<std::string>& known, const std::string& address) {
  return std::binary_search(known.begin(), known.end(), address);
}

}  // namespace

bool isHCLFile(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "a.tf/README" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
  std::string ext(path.substr(dot));
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".tf" || ext == ".hcl";
}

bool Extractor::OwnsFile(std::string_view path) { return isHCLFile(path); }

base::Result<bool> Extractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> Extractor::DetectFiles(std::string_view, const plugin::FileList& files) {
  for (const std::string& f : files) {
    // Files under .terraform do not trigger detection by themselves, but Extract applies no such
    // filter and reads them when they are in its list.
    if (isHCLFile(f) && !detectnames::HasSegment(f, ".terraform")) return true;
  }
  return false;
}

std::string_view hclBlockBody(std::string_view content, size_t start) {
  const size_t open = content.find('{', start);
  if (open == std::string_view::npos) return {};
  const size_t n = content.size();
  // The opening brace is already counted, so the matching one brings the depth to zero.
  int depth = 1;
  for (size_t i = open + 1; i < n; ++i) {
    const char c = content[i];
    if (c == '"') {
      for (++i; i < n && content[i] != '"'; ++i) {
        // A backslash takes the next byte with it, so an escaped quote does not end the string.
        if (content[i] == '\\') ++i;
      }
      // An unterminated string swallows the rest of the text, and the body then runs to the end as
      // for an unclosed block.
      if (i >= n) break;
    } else if (c == '#') {
      while (i < n && content[i] != '\n') ++i;
      if (i >= n) break;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      // The braces themselves are left out: in "x { a }" they are at 2 and 6, so the body is the
      // three bytes from 3, " a ".
      if (--depth == 0) return content.substr(open + 1, i - open - 1);
    }
  }
  return content.substr(open + 1);
}

std::vector<hclBlock> scanHCLBlocks(std::string_view content, std::string_view file) {
  const hclPatterns& re = hclRe();
  std::vector<opening> openings;
  const hclLineIndex lines(content);
  auto lineOf = [&](re2::StringPiece keyword) { return lines.LineAt(hclOffset(content, keyword)); };
  hclEachMatch(re.resource_header, content, [&](const std::vector<re2::StringPiece>& g) {
    const std::string kind = hclStr(g[1]);
    std::string address = hclStr(g[2]) + "." + hclStr(g[3]);
    // The prefix keeps a data source apart from a resource with the same type and name.
    if (kind == "data") address = "data." + address;
    // The line comes from the keyword, since the match may start on blank lines above it. The
    // start needs only to lie ahead of the header for hclBlockBody to find the brace.
    openings.push_back({kind, std::move(address), hclOffset(content, g[0]), lineOf(g[1])});
  });
  hclEachMatch(re.named_header, content, [&](const std::vector<re2::StringPiece>& g) {
    const std::string kind = hclStr(g[1]);
    // The prefixes for modules and variables are those that expressions use, so a declared address
    // equals what hclReferences returns for it.
    const char* prefix = kind == "module" ? "module." : kind == "variable" ? "var." : kind == "output" ? "output." : "provider.";
    openings.push_back({kind, prefix + hclStr(g[2]), hclOffset(content, g[0]), lineOf(g[1])});
  });

  std::vector<hclBlock> blocks;
  constexpr std::string_view kLocals = "locals {";
  for (size_t at = content.find(kLocals); at != std::string_view::npos;) {
    const std::string_view body = hclBlockBody(content, at);
    // The body lies inside content, so the name's line in content is the
    // occurrence's lines plus the body's lines before the name.
    hclEachMatch(re.local_attr, body, [&](const std::vector<re2::StringPiece>& g) {
      blocks.push_back({"local", "local." + hclStr(g[1]), std::string(file), lineOf(g[1]), {}});
    });
    // The body starts right after the keyword text, so this lands on its closing brace, or on the
    // end of the content when the block never closes. The search thus never re-enters a body
    // already read.
    const size_t next = at + kLocals.size() + body.size();
    at = next < content.size() ? content.find(kLocals, next) : std::string_view::npos;
  }

  // The two header patterns ran one after the other, so their results must be merged back into
  // file order.
  std::stable_sort(openings.begin(), openings.end(),
                   [](const opening& a, const opening& b) { return a.start < b.start; });
  for (opening& o : openings) {
    blocks.push_back({std::move(o.kind), std::move(o.address), std::string(file), o.line,
                      hclBlockBody(content, o.start)});
  }
  return blocks;
}

std::vector<std::string> hclReferences(std::string_view body, const std::vector<std::string>& known) {
  const hclPatterns& re = hclRe();
  // The set removes duplicates and supplies the bytewise order of the result.
  std::set<std::string> out;
  hclEachMatch(re.reference, body, [&](const std::vector<re2::StringPiece>& g) {
    const std::string kind = hclStr(g[1]);
    // Only the name after the keyword counts: module.vpc.id refers to module.vpc. A data reference
    // needs two names, so data.x is dropped.
    if (kind != "data") {
      out.insert(kind + "." + hclStr(g[2]));
    } else if (!g[3].empty()) {
      out.insert("data." + hclStr(g[2]) + "." + hclStr(g[3]));
    }
  });
  auto addKnown = [&](std::string_view text) {
    hclEachMatch(re.address, text, [&](const std::vector<re2::StringPiece>& g) {
      std::string address = hclStr(g[1]) + "." + hclStr(g[2]);
      // An undeclared address such as aws_s3_bucket.other is dropped here, whereas the keyword
      // references above are kept whether declared or not.
      if (hclKnown(known, address)) out.insert(std::move(address));
    });
  };
  hclEachMatch(re.depends_on_list, body, [&](const std::vector<re2::StringPiece>& g) {
    addKnown(std::string_view(g[1].data(), g[1].size()));
  });
  addKnown(body);
  return {out.begin(), out.end()};
}

base::Result<plugin::FactList> Extractor::Extract(const base::Context&, std::string_view root,
                                                  const plugin::FileList& files) {
  // Ordered maps: directories, then their files, in bytewise order.
  std::map<std::string, std::vector<std::string>> byDir;
  for (const std::string& f : files) {
    if (isHCLFile(f)) byDir[factpath::Dir(f)].push_back(f);
  }
  plugin::FactList out;
  for (auto& [dir, paths] : byDir) {
    // Sorting makes the output independent of the order in which the caller lists the files of a
    // directory.
    std::sort(paths.begin(), paths.end());
    std::vector<hclBlock> blocks;
    // The blocks' bodies point into these; a deque never moves its texts.
    std::deque<std::string> contents;
    for (const std::string& p : paths) {
      // Unreadable files, and documents too large to hold, are left out.
      auto content = factpath::ReadInRootAtMost(root, p, detectnames::kMaxDocumentBytes);
      if (!content) continue;
      // The text must reach its final place before it is scanned: views taken into it earlier
      // could dangle, since moving a short string copies its bytes.
      contents.push_back(std::move(*content));
      std::vector<hclBlock> found = scanHCLBlocks(contents.back(), p);
      std::move(found.begin(), found.end(), std::back_inserter(blocks));
    }
    // A directory whose files hold no blocks yields no module fact either.
    if (blocks.empty()) continue;
    // Collected after all files of the directory are scanned, so a block can refer to one declared
    // in a sibling file.
    std::vector<std::string> known;
    known.reserve(blocks.size());
    for (const hclBlock& b : blocks) known.push_back(b.address);
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());

    const std::string prefix = dir == "." ? std::string() : dir + ".";
    facts::Fact module;
    module.kind = "module";
    module.name = dir;
    module.file = dir;
    module.SetProp("language", "hcl");
    out.push_back(std::move(module));

    for (const hclBlock& b : blocks) {
      facts::Fact sym;
      sym.kind = "symbol";
      sym.name = prefix + b.address;
      sym.file = b.file;
      sym.line = b.line;
      sym.SetProp("language", "hcl");
      sym.SetProp("symbol_kind", "type");
      sym.SetProp("hcl_block", b.kind);
      sym.SetProp("exported", b.kind == "output" || b.kind == "variable");
      sym.AddRelation("declares", dir);
      for (const std::string& ref : hclReferences(b.body, known)) {
        // A block that names its own address does not depend on itself.
        if (ref != b.address) sym.AddRelation("depends_on", prefix + ref);
      }
      if (b.kind == "module") {
        std::string source;
        if (RE2::PartialMatch(re2::StringPiece(b.body.data(), b.body.size()), hclRe().module_source, &source)) {
          // Only a source with a relative prefix names a directory of the repository. In directory
          // .terraform/m, "./sub" becomes .terraform/m/sub.
          if (source.starts_with("./") || source.starts_with("../")) {
            const std::string target = factpath::Join(dir, source);
            facts::Fact dep;
            dep.kind = "dependency";
            dep.name = dir + " -> " + target;
            dep.file = b.file;
            dep.line = b.line;
            dep.SetProp("language", "hcl");
            dep.SetProp("source", "internal");
            dep.AddRelation("imports", target);
            // The dependency goes out before the symbol of its module block, which is appended
            // below.
            out.push_back(std::move(dep));
          } else {
            sym.SetProp("module_source", source);
            sym.SetProp("external", true);
          }
        }
      }
      out.push_back(std::move(sym));
    }
  }
  return out;
}

}  // namespace tarvo::hclextractor
