// The walk's built-in rules for files no default glob names, kept apart
// from the globs so that the ignore-glob hash every baseline and drift
// check compares stays as it is.
#include <algorithm>
#include <array>

#include "internal/engine/walk.h"

namespace tarvo::engine {

namespace {

constexpr std::array<std::string_view, 14> kNativeExtensions = {
    "c", "h", "cc", "cpp", "cxx", "c++", "hh", "hpp", "hxx", "h++", "ipp", "inl", "tcc", "tpp",
};

// laravel-ide-helper's stubs, which restate the framework's facades and
// the models' magic members for an editor; PHP never loads them.
constexpr std::array<std::string_view, 3> kIdeStubNames = {"_ide_helper.php", "_ide_helper_models.php",
                                                           ".phpstorm.meta.php"};

std::string_view RuleBaseName(std::string_view rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

std::string_view RuleExtension(std::string_view base) {
  const size_t dot = base.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : base.substr(dot + 1);
}

// Calls fn with each directory segment of rel (the file's name left out)
// and the one before it, until fn returns true.
template <class Fn>
bool AnyDirSegment(std::string_view rel, Fn&& fn) {
  std::string_view parent;
  for (size_t start = 0;;) {
    const size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) return false;
    const std::string_view seg = rel.substr(start, slash - start);
    if (fn(parent, seg)) return true;
    parent = seg;
    start = slash + 1;
  }
}

// A Gradle test source set right under "src": test, androidTest, a lower
// camel case name ending in "Test" (commonTest, jvmTest, iosX64Test,
// androidUnitTest) and the test fixtures (testFixtures, jvmTestFixtures).
bool IsTestSourceSetName(std::string_view seg) {
  if (seg == "test" || seg == "testFixtures") return true;
  if (seg.empty() || seg[0] < 'a' || seg[0] > 'z') return false;
  for (std::string_view suffix : {std::string_view("Test"), std::string_view("TestFixtures")}) {
    if (seg.size() > suffix.size() && seg.ends_with(suffix)) {
      const char before = seg[seg.size() - suffix.size() - 1];
      if ((before >= 'a' && before <= 'z') || (before >= '0' && before <= '9')) return true;
    }
  }
  return false;
}

}  // namespace

bool IsNativeOrKotlinTestFile(std::string_view rel) {
  const std::string_view ext = RuleExtension(RuleBaseName(rel));
  if (std::find(kNativeExtensions.begin(), kNativeExtensions.end(), ext) != kNativeExtensions.end()) {
    return AnyDirSegment(rel, [](std::string_view, std::string_view seg) { return seg == "test" || seg == "tests"; });
  }
  if (ext == "kt") {
    return AnyDirSegment(rel, [](std::string_view parent, std::string_view seg) {
      return parent == "src" && IsTestSourceSetName(seg);
    });
  }
  return false;
}

bool IsIdeStub(std::string_view rel) {
  const std::string_view base = RuleBaseName(rel);
  return std::find(kIdeStubNames.begin(), kIdeStubNames.end(), base) != kIdeStubNames.end();
}

}  // namespace tarvo::engine
