// utoipa path attributes into route facts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/rustextractor/testutil.h"

namespace tarvo::rustextractor {
namespace {

using testing::WalkSnippet;
using Strings = std::vector<std::string>;

// Flattens a snippet's utoipa routes to "path METHOD handler @line" strings, in the order
// WalkSnippet returns the facts. Facts of other kinds and routes of other frameworks are skipped,
// and an empty handler shows as two spaces in a row.
Strings utoipaRoutes(const std::string& src) {
  Strings out;
  for (const facts::Fact& f : WalkSnippet(src).facts) {
    if (f.kind != "route" || f.PropString("framework") != "utoipa") continue;
    out.push_back(std::string(f.name) + " " + std::string(f.PropString("method")) + " " +
                  std::string(f.PropString("handler")) + " @" + std::to_string(f.line));
  }
  return out;
}

// Pins the reading of the attribute: a repeated method collapses to one route, context_path goes
// before path, and a path that is empty or no literal yields nothing. Upper-case GET is no method,
// a comment line before the function costs the handler, and of two stacked attributes the later
// one counts.
TEST(RustUtoipa, AttributesBecomeOneRoutePerMethod) {
  struct Case {
    const char* src;
    Strings want;
  };
  const Case cases[] = {
      {"#[utoipa::path(get, path = \"/todos\")]\nasync fn list_todos() {}", {"/todos GET list_todos @1"}},
      {"#[utoipa::path(method(get, head), path = \"/x\")] fn h() {}", {"/x GET h @1", "/x HEAD h @1"}},
      {"#[utoipa::path(method(get, get), path = \"/x\")] fn h() {}", {"/x GET h @1"}},
      {"#[utoipa::path(get, path = \"/items\", context_path = \"/api\")] fn h() {}", {"/api/items GET h @1"}},
      {"#[utoipa :: path(post, path = r\"/raw\")] fn h() {}", {"/raw POST h @1"}},
      {"#[utoipa::path(get, path = PATH)] fn h() {}", {}},
      {"#[utoipa::path(get, path = \"\")] fn h() {}", {}},
      {"#[utoipa::path(path = \"/x\", responses((status = 200, body = get)))] fn h() {}", {}},
      {"#[utoipa::path(GET, path = \"/x\")] fn h() {}", {}},
      {"#[path(get, path = \"/x\")] fn h() {}", {}},
      {"#[utoipa::path(get, path = \"/x\")]\n// note\nfn h() {}", {"/x GET  @1"}},
      {"#[utoipa::path(get, path = \"/a\")]\n#[utoipa::path(put, path = \"/b\")]\nfn h() {}", {"/b PUT h @2"}},
      {"#[cfg(test)] mod t { #[utoipa::path(get, path = \"/x\")] fn h() {} }", {}},
      {"#[cfg(not(test))] mod t { #[utoipa::path(get, path = \"/x\")] fn h() {} }", {}},
      {"impl Api { #[utoipa::path(delete, path = \"/d\")] fn d() {} }", {"/d DELETE d @1"}},
  };
  // The vectors compare in order, so GET must come before HEAD. EXPECT lets the later cases run
  // after a failure, and the streamed source tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(utoipaRoutes(c.src), c.want) << c.src;
}

}  // namespace
}  // namespace tarvo::rustextractor
