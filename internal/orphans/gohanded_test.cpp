/*
 * Joins one shared import block to small Go function bodies and compares the types goHandedTypes
 * returns with an expected list, where an empty list pins what must not count as handing a value
 * over.
 */
#include "internal/orphans/gohanded.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo::orphans {
namespace {

TEST(GoHandedTypes, ValuesGivenToAnotherPackagesCallsAndLiterals) {
  // These bind metrics, the alias wq and, with the v2 suffix dropped, kit; fmt has no dot in its
  // path, so it binds nothing.
  const std::string imports =
      "package kubernetes\n\nimport (\n\t\"fmt\"\n\n\t\"k8s.io/client-go/tools/metrics\"\n"
      "\twq \"k8s.io/client-go/util/workqueue\"\n\t\"github.com/acme/kit/v2\"\n)\n\n";
  struct Case {
    std::string what, body;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"the receiver as an argument", "func (f *provider) Register() {\n\twq.SetProvider(f)\n}\n", {"provider"}},
      {"the receiver as a field of a literal of theirs",
       "func (f *adapter) Register() {\n\tmetrics.Register(\n\t\tmetrics.RegisterOpts{\n\t\t\tRequestResult: f,\n"
       "\t\t},\n\t)\n}\n",
       {"adapter"}},
      {"a literal of the type, through a versioned import", "func setup() {\n\tkit.Use(&hooks{}, 3)\n}\n", {"hooks"}},
      {"the standard library's", "func (f *plain) Show() {\n\tfmt.Println(f, &other{})\n}\n", {}},
      {"a selector of the receiver, a field's name", "func (f *half) Run() {\n\twq.SetName(f.name, f.Size())\n}\n",
       {}},
      {"another value's", "func (f *mine) Run(g *theirs) {\n\twq.SetProvider(g)\n}\n", {}},
      {"the repository's own package", "func (o *opts) Prepare() {\n\tutil.FillNilSlices(o)\n}\n", {}},
  };
  // Without this match util would count as an outside package and the last case would return opts.
  const goOwnImport own = [](std::string_view path) { return path == "github.com/acme/app/lib/util"; };
  // The import has to precede the body, because import reading stops at the first func line.
  const std::string withOwn = imports + "import \"github.com/acme/app/lib/util\"\n\n";
  for (const Case& c : cases) EXPECT_EQ(goHandedTypes(withOwn + c.body, own), c.want) << c.what;
}

}  // namespace
}  // namespace tarvo::orphans
