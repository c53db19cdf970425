// The Terraform and HCL extractor: one module per directory that holds
// blocks, one symbol per resource, data source, module, variable, output,
// provider and local value (named by its Terraform address), the references
// between the blocks of a directory, and a dependency per local module.
//
// Files are read with a few patterns and a brace scanner, not a grammar:
// what counts as a block, a local value or a reference is what those find.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::hclextractor {

// Stateless: one value serves every run.
class Extractor : public plugin::Extractor, public plugin::FileListDetector, public plugin::FileOwner {
 public:
  std::string Name() override { return "hcl"; }
  base::Result<bool> Detect(std::string_view root) override;
  base::Result<bool> DetectFiles(std::string_view root, const plugin::FileList& files) override;
  bool OwnsFile(std::string_view path) override;
  base::Result<plugin::FactList> Extract(const base::Context& ctx, std::string_view root,
                                         const plugin::FileList& files) override;
};

// ".tf" or ".hcl" as the extension of the last segment, in any case.
bool isHCLFile(std::string_view path);

// A block header found by a header pattern.
struct opening {
  std::string kind;
  std::string address;
  size_t start = 0;
  int line = 0;
};

struct hclBlock {
  std::string kind;  // "resource", "data", "module", "variable", "output", "provider" or "local"
  std::string address;
  std::string file;
  int line = 0;
  // The text between the braces, pointing into the file's content (which
  // must outlive the block): an unclosed block's body is the rest of the
  // file, and copies of such tails would grow with the square of its size.
  // Empty for a local value.
  std::string_view body;
};

// The local values first (in the order found), then the header blocks in
// position order. The bodies point into content.
std::vector<hclBlock> scanHCLBlocks(std::string_view content, std::string_view file);

// The text between the first "{" at or after start and the brace that
// closes it; the rest of the text when it never closes; empty without "{".
std::string_view hclBlockBody(std::string_view content, size_t start);

// The distinct references of a body, in bytewise order: var, local, module
// and two-name data references as written, and known addresses named in the
// body or its depends_on lists.
std::vector<std::string> hclReferences(std::string_view body, const std::vector<std::string>& known);

}  // namespace tarvo::hclextractor
