/*
 * Checks how Stimulus controller fields are recognised, first through the facts of a whole walk
 * and then through the path rule alone. The walk test runs one source under controller paths and
 * under an ordinary path, so a difference in marks can only come from the path. The path test is a
 * table of spellings with their expected answers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"
#include "internal/extractors/tsextractor/walk_hooks.h"

namespace tarvo::tsextractor::stimulus_test {
namespace {

TEST(StimulusStaticField, StaticTargetsAndValuesOfControllersAreMarked) {
  // Near misses surround the two real fields: a longer name, other static names, a method called
  // values and a targets field without static.
  const std::string src = R"(import { Controller } from "@hotwired/stimulus";
export default class HelloController extends Controller {
  static targets = ["name", "output"];
  static values = { url: String };
  targets2 = 1;
  static outlets = ["x"];
  static classes = ["active"];
  static values() { return 1; }
}
class Plain extends Controller {
  targets = ["plain"];
}
)";
  for (const char* file :
       {"app/javascript/controllers/hello_controller.js", "app/javascript/controllers/hello_controller.ts"}) {
    const std::vector<facts::Fact> facts = testing::WalkFacts(src, file);
    std::vector<std::string> marked;
    for (const facts::Fact& f : facts) {
      // An unmarked fact reads as an empty string and drops out here.
      if (f.PropString("stimulus_static").empty()) continue;
      marked.push_back(f.name.str() + " " + f.PropString("stimulus_static").str() + " " +
                       f.PropString("framework").str());
    }
    EXPECT_EQ(marked, (std::vector<std::string>{
                          "app/javascript/controllers.HelloController.targets targets stimulus",
                          "app/javascript/controllers.HelloController.values values stimulus",
                      }))
        << file;
  }
  // Neither the directory nor the suffix fits this path, so even the static targets field stays
  // unmarked.
  for (const facts::Fact& f : testing::WalkFacts(src, "app/javascript/hello.js")) {
    EXPECT_TRUE(f.PropString("stimulus_static").empty()) << f.name.view();
  }
}

TEST(StimulusControllerFile, LowerCasedPathWithControllersAndSuffix) {
  struct Case {
    const char* path;
    bool want;
  };
  // The directory rule is a substring test, so mycontrollers/ passes, while
  // controllers_controller.js fails for want of a slash.
  const Case cases[] = {
      {"app/javascript/controllers/hello_controller.js", true},
      {"App/Javascript/Controllers/Hello_Controller.TS", true},
      {"lib/mycontrollers/x_controller.js", true},
      {"controllers/_controller.js", true},
      {"app/javascript/controllers/hello_controller.mjs", false},
      {"app/javascript/controllers/hello_controller.tsx", false},
      {"app/javascript/controllers/hello.js", false},
      {"app/javascript/hello_controller.js", false},
      {"controllers_controller.js", false},
  };
  for (const Case& c : cases) EXPECT_EQ(stimulusControllerFile(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace tarvo::tsextractor::stimulus_test
