// The node kinds and fields that the engine class search compares.
#include "internal/extractors/rubyextractor/kinds_test.h"

namespace tarvo::rubyextractor {
namespace {

TEST(RubyKinds, RouteFilesEngineClasses) { kindcheck::ExpectRubyKinds({"class", "module"}, {"name", "superclass"}); }

}  // namespace
}  // namespace tarvo::rubyextractor
