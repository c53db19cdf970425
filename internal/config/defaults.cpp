#include "internal/config/config.h"

namespace tarvo::config {
namespace {

// The built-in ignore globs, before the globs of the install-written files.
// "**/build/**" stands twice on purpose: the ignore-glob hash counts every
// entry, so removing the duplicate would change every snapshot id. Entries
// 9 to 64 (from "**/*_test.go" to "**/test_driver/**/*.dart") are also the
// built-in test globs.
const char* const kBuiltinIgnore[] = {
    "**/vendor/**", "**/node_modules/**", "**/.git/**", "**/dist/**", "**/build/**", "**/tmp/**",
    "**/public/assets/**", "**/testdata/**",
    // test globs start here
    "**/*_test.go", "**/*.test.ts", "**/*.test.tsx", "**/*.spec.ts", "**/*.spec.tsx",
    "**/tests/**/*-test.js", "**/tests/**/*-test.ts", "**/tests/**/*-test.gjs", "**/tests/**/*-test.gts",
    "**/spec/**/*_spec.rb", "**/test/**/*_test.rb", "**/conftest.py", "**/test_*.py", "**/tests/**/*.py",
    "**/test/**/*.py", "**/tests/**/*.cs", "**/test/**/*.cs", "**/Tests/**/*.cs", "**/Test/**/*.cs",
    "**/*.Tests/**/*.cs", "**/tests/**/*.fs", "**/test/**/*.fs", "**/Tests/**/*.fs", "**/Test/**/*.fs",
    "**/*.Tests/**/*.fs", "**/tests/**/*.vb", "**/test/**/*.vb", "**/Tests/**/*.vb", "**/Test/**/*.vb",
    "**/*.Tests/**/*.vb", "**/tests/**/*.razor", "**/test/**/*.razor", "**/Tests/**/*.razor",
    "**/Test/**/*.razor", "**/*.Tests/**/*.razor", "**/tests/**/*.cshtml", "**/test/**/*.cshtml",
    "**/Tests/**/*.cshtml", "**/Test/**/*.cshtml", "**/*.Tests/**/*.cshtml", "**/tests/**/*.xaml",
    "**/test/**/*.xaml", "**/Tests/**/*.xaml", "**/Test/**/*.xaml", "**/*.Tests/**/*.xaml",
    "**/tests/**/*.axaml", "**/test/**/*.axaml", "**/Tests/**/*.axaml", "**/Test/**/*.axaml",
    "**/*.Tests/**/*.axaml", "**/src/test/**/*.scala", "**/src/it/**/*.scala", "**/src/multi-jvm/**/*.scala",
    "**/test/**/*.dart", "**/integration_test/**/*.dart", "**/test_driver/**/*.dart",
    // test globs end here
    "**/*.g.dart", "**/*.freezed.dart", "**/*.mocks.dart", "**/*.gr.dart", "**/*.config.dart",
    "**/*.pb.dart", "**/*.pbenum.dart", "**/*.pbjson.dart", "**/*.pbserver.dart", "**/*.pbgrpc.dart",
    "**/.dart_tool/**", "**/.pub-cache/**", "**/.flutter-plugins", "**/.flutter-plugins-dependencies",
    "**/pkg/front_end/testcases/**", "**/pkg/_fe_analyzer_shared/test/**", ".tarvo/**", "**/.tarvo/**",
    ".next/**", "dist/**", "**/build/**", "out/**", ".vercel/**", ".turbo/**", "coverage/**", ".nuxt/**",
    ".svelte-kit/**", "**/__pycache__/**", "**/.venv/**", "**/venv/**", "**/site-packages/**",
    "**/.tox/**", "**/.nox/**", "**/.eggs/**", "**/.mypy_cache/**", "**/.pytest_cache/**",
    "**/.ruff_cache/**", "**/Pods/**", "**/.gradle/**", "**/target/**", "**/obj/**", "**/bin/Debug/**",
    "**/bin/Release/**", "**/*.min.js", "**/*.bundle.js",
    // Swift DocC catalogues: documentation whose snippets are no part of
    // the library.
    "**/*.docc/**",
};
constexpr size_t kFirstTestGlob = 8;
constexpr size_t kTestGlobCount = 56;

const char* const kDefaultExtractors[] = {
    "asyncapi", "cpp",    "dart",       "dotnet", "go",    "grpc", "java",
    "kotlin",   "openapi", "php",       "python", "typescript", "swift", "ruby",
    "rust",     "scala",  "hcl",        "ansible", "mdintent", "manifests",
};

}  // namespace

const std::vector<std::string>& DefaultExplainers() {
  static const std::vector<std::string> names{
      "cycles",           "layers",           "crossrepo",       "coverage",
      "unused-routes",    "messaging-coverage", "god-class",     "hotspots",
      "dependency-depth", "exported-surface", "complexity-outliers", "intent",
      "constraints",      "domain",           "query-loops",     "entry-points",
      "dead-methods",     "vendored-candidates", "import-closure", "package-metrics",
      "dead-code",        "performance",
  };
  return names;
}

Config Default() {
  Config c;
  c.ignore.assign(std::begin(kBuiltinIgnore), std::end(kBuiltinIgnore));
  const auto& install = InstallWrittenGlobs();
  c.ignore.insert(c.ignore.end(), install.begin(), install.end());
  c.test_globs.assign(std::begin(kBuiltinIgnore) + kFirstTestGlob,
                      std::begin(kBuiltinIgnore) + kFirstTestGlob + kTestGlobCount);
  c.extractors.assign(std::begin(kDefaultExtractors), std::end(kDefaultExtractors));
  c.explainers = DefaultExplainers();
  c.renderers = {"llm_context"};
  return c;
}

}  // namespace tarvo::config
