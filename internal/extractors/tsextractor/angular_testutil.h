// Running the Angular per-file pass over a snippet in the package's tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/angular.h"
#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor::testing {

// A snippet after the declaration walk and the Angular pass.
struct AngularEnriched {
  ParsedTS parsed;
  angularEnrichment out;
};

// Walks src as the file at the path and enriches its facts, as the
// per-file extraction does; ts_files are the run's script files that its
// imports may name.
inline AngularEnriched EnrichAngular(std::string_view src, std::string_view file, const NameSet& ts_files = {}) {
  AngularEnriched e;
  e.parsed = ParseTS(src);
  tsFileContext ctx;
  ctx.source = e.parsed.source;
  ctx.file = std::string(file);
  ctx.dir = base::path::dir(file);
  ctx.ts_files = &ts_files;
  FactVec facts = extractStatements(*e.parsed.kinds, e.parsed.root, ctx, 2);
  e.out = angularEnrich(*e.parsed.kinds, std::move(facts), e.parsed.root, ctx, nullptr);
  return e;
}

// The targets of the fact's relations of the kind, in order.
inline std::vector<std::string> RelationTargets(const facts::Fact& f, std::string_view kind) {
  std::vector<std::string> out;
  for (const facts::Relation& r : f.Rels()) {
    if (r.kind.view() == kind) out.push_back(r.target.str());
  }
  return out;
}

}  // namespace tarvo::tsextractor::testing
