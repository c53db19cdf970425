// The Ember template scanners of the TypeScript extractor over generated
// text: an ordinary .hbs file, an ordinary .gts file, and the adversarial
// shapes that would make a rescanning reader quadratic ("{{yield (hash"
// never closed, "<template>" never closed, yields nested in one hash), each
// written at 5 MB and at 10 MB and scanned in this process, best of N
// (default 3). Times are the scanning thread's processor time. One line
// per case: the rate at both sizes and the 10 MB time over the 5 MB time
// (linear gives 2; the goal allows 2.5 for the noise of a shared machine,
// where a quadratic scan gives 4).
//
//   taskset -c 0 build/bench/tarvo_ember_scanners_bench [--repeat N]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "internal/extractors/tsextractor/ember.h"

namespace {

using namespace tarvo::tsextractor;

constexpr size_t kMB = 1000 * 1000;
constexpr double kGoalRatio = 2.5;

std::string fill(size_t size, const std::function<std::string(int)>& unit, const std::string& tail = "") {
  std::string out;
  out.reserve(size + 4096);
  for (int i = 0; out.size() + tail.size() < size; ++i) out += unit(i);
  out += tail;
  return out;
}

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Every scanner a .hbs file meets, and the blanking a .gts file meets.
size_t scanHbs(const std::string& text) { return extractEmberHbs(text, "app/components/x.hbs", {}).size(); }
size_t scanGts(const std::string& text) {
  std::vector<emberTemplateSegment> segments;
  std::string blanked = blankEmberTemplates(text, segments);
  size_t n = segments.size();
  for (const emberTemplateSegment& s : segments) n += scanEmberContextualUses(s.Content).size();
  return n + (blanked.size() == text.size() ? 0 : 1);
}

struct Case {
  const char* name;
  std::function<std::string(size_t)> make;
  std::function<size_t(const std::string&)> scan;
};

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::vector<Case> cases = {
      {"hbs-ordinary",
       [](size_t size) {
         return fill(size, [](int i) {
           const std::string n = std::to_string(i);
           return "<div class=\"row-" + n + "\">\n  <UserCard @user={{@user" + n + "}} />\n  {{format-date @d}}\n"
                  "  <LinkTo @route=\"posts.show\" @model={{@p}}>x</LinkTo>\n  {{component \"x-" + n +
                  "\"}} {{component this.dyn}}\n  {{yield (hash Item=(component \"list-item\") Header=Header)}}\n"
                  "  <Form as |f|><f.Input @v={{@v}} /></Form>\n</div>\n";
         });
       },
       scanHbs},
      {"hbs-yield-unclosed", [](size_t size) { return fill(size, [](int) { return std::string("{{yield (hash"); }); },
       scanHbs},
      {"hbs-yield-nested",
       [](size_t size) {
         std::string out = fill(size / 2, [](int i) { return "{{yield (hash K" + std::to_string(i % 9) + "=V "; });
         return out + std::string(size - out.size(), ')');
       },
       scanHbs},
      {"hbs-tags-unclosed", [](size_t size) { return fill(size, [](int) { return std::string("<Form as |f| "); }); },
       scanHbs},
      {"gts-ordinary",
       [](size_t size) {
         return fill(size, [](int i) {
           const std::string n = std::to_string(i);
           return "const Row" + n + " = <template><tr><Cell @v={{@v}} /></tr></template>;\nexport class C" + n +
                  " extends Component {\n  <template><Form as |f|><f.Input /></Form></template>\n}\n";
         });
       },
       scanGts},
      {"gts-template-unclosed", [](size_t size) { return fill(size, [](int) { return std::string("<template>"); }); },
       scanGts},
  };

  std::printf("%-22s %12s %12s %7s %9s  %s\n", "case", "5 MB", "10 MB", "10/5", "facts", "goal");
  for (const Case& c : cases) {
    const std::string small = c.make(5 * kMB);
    const std::string large = c.make(10 * kMB);
    double best_small = 1e9, best_large = 1e9;
    size_t facts = 0;
    for (int r = 0; r < repeat; ++r) {
      double t0 = threadSeconds();
      facts = c.scan(small);
      best_small = std::min(best_small, threadSeconds() - t0);
      t0 = threadSeconds();
      c.scan(large);
      best_large = std::min(best_large, threadSeconds() - t0);
    }
    const double ratio = best_large / best_small;
    std::printf("%-22s %7.1f MB/s %7.1f MB/s %7.2f %9zu  %s\n", c.name, 5 / best_small, 10 / best_large, ratio, facts,
                ratio <= kGoalRatio ? "met" : "NOT met");
  }
  return 0;
}
