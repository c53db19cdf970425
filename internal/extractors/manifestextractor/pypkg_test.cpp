// Python requirement strings, names and resolution, and the requirements.txt
// and pyproject.toml readers over small trees.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/engine/testutil.h"
#include "internal/extractors/manifestextractor/manifest.h"
#include "internal/extractors/manifestextractor/pypkg.h"

namespace tarvo::manifestextractor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// name constraint resolved dev unread, one text per entry.
std::vector<std::string> pyTRows(const DepList& deps) {
  // Checks the ecosystem of each entry along the way, so the rows need not repeat it.
  std::vector<std::string> out;
  for (const pkgDep& d : deps) {
    EXPECT_EQ(d.Ecosystem, "pypi");
    std::string row = d.Name + " [" + d.Constraint + "] [" + d.Resolved + "]";
    if (d.Dev) row += " dev";
    if (!d.LockUnread.empty()) row += " unread=" + d.LockUnread;
    out.push_back(row);
  }
  return out;
}

TEST(PyPIName, NormalisesCaseAndSeparatorRuns) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Covers mixed separators, runs, both ends and non-ASCII letters, which are lower-cased and
  // kept. A name made of separators alone normalises to the empty string.
  const Case cases[] = {
      {"Django_REST.framework", "django-rest-framework"},
      {"my__pkg-.-x", "my-pkg-x"},
      {"-_leading.and.trailing._", "leading-and-trailing"},
      {"ÄBC_Ünï", "äbc-ünï"},
      {"---", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizePyPIName(c.in), c.want) << c.in;
}

TEST(PyRequirement, SplitsNameAndSpecifier) {
  struct Case {
    const char* in;
    const char* name;
    const char* spec;
  };
  // The bracket case keeps "odd]x[y" whole because its "]" comes before its "[", so there are no
  // extras to cut. Spaces inside a specifier survive, as ">= 1.2, < 2" shows, and the last two
  // cases have no name.
  const Case cases[] = {
      {"Flask[async]>=2.0 ; python_version < \"3.8\"", "Flask", ">=2.0"},
      {"requests", "requests", ""},
      {" numpy >= 1.2, < 2 ", "numpy", ">= 1.2, < 2"},
      {"pkg~=1.4", "pkg", "~=1.4"},
      {"pkg!=1.0", "pkg", "!=1.0"},
      {"pip @ https://example.com/pip-1.0.whl", "pip", ""},
      {"odd]x[y>=1", "odd]x[y", ">=1"},
      {"; only a marker", "", ""},
      {">=1.0", "", ">=1.0"},
  };
  for (const Case& c : cases) {
    PythonRequirement r = splitPythonRequirement(c.in);
    EXPECT_EQ(r.name, c.name) << c.in;
    EXPECT_EQ(r.spec, c.spec) << c.in;
  }
}

TEST(PyResolved, LockAsWrittenThenNormalisedThenExactPin) {
  // "My_Pkg" is found as written, "Other.Pkg" through its normalised form "other-pkg". The entry
  // with an empty version shows that such a hit falls through to the "==3.0" pin.
  const VersionMap lock{{"My_Pkg", "1.0"}, {"other-pkg", "2.0"}, {"empty", ""}};
  struct Case {
    const char* name;
    const char* spec;
    const VersionMap* map;
    const char* want;
  };
  // The cases with a null map leave the specifier as the one source: a single exact version
  // resolves and loses its spaces, while a wildcard, a list or a range gives "".
  const Case cases[] = {
      {"My_Pkg", "", &lock, "1.0"},
      {"Other.Pkg", ">=1", &lock, "2.0"},
      {"empty", "==3.0", &lock, "3.0"},
      {"x", "== 1.2.3 ", nullptr, "1.2.3"},
      {"x", "==2.*", nullptr, ""},
      {"x", "==1.0,!=1.0.1", nullptr, ""},
      {"x", ">=1.0", nullptr, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pythonResolved(c.name, c.spec, c.map), c.want) << c.name << c.spec;
}

TEST(PyQuotedSpans, TakesEachClosedQuote) {
  // The blank string is dropped after trimming, the extras stay part of their span, and the last
  // quote, which is not closed, adds nothing.
  EXPECT_THAT(quotedSpans(R"(dependencies = ["a>=1", 'b', " ", "c[x]"] "open)"),
              ElementsAre("a>=1", "b", "c[x]"));
  // An apostrophe inside double quotes neither closes the span nor opens a new one.
  EXPECT_THAT(quotedSpans(R"(x = "it's")"), ElementsAre("it's"));
}

TEST(PyRequirementsReader, SkipsOptionsAndComments) {
  engine::testing::TempDir dir;
  // Options, the comment and the blank line give no entry. Of the three requirements left, Django
  // has an exact pin and resolves without a lock, after its trailing comment is cut, while "==5.*"
  // stays unresolved.
  dir.Write("requirements.txt",
            "-r base.txt\n--index-url https://pypi.example.com/simple\n# a comment\n\n"
            "Flask[async]>=2.0 ; python_version >= \"3.8\"\n"
            "Django==4.2.7  # exact pin, no lock\n"
            "celery==5.*\n"
            "-e git+https://example.com/x.git#egg=x\n");
  // The file name is the same as above, so the dev mark can come only from the "tests" directory.
  dir.Write("tests/requirements.txt", "pytest>=7\n");
  readCtx ctx(dir.path());
  EXPECT_THAT(pyTRows(readRequirements(ctx, "requirements.txt")),
              ElementsAre("Flask [>=2.0] []", "Django [==4.2.7] [4.2.7]", "celery [==5.*] []"));
  EXPECT_THAT(pyTRows(readRequirements(ctx, "tests/requirements.txt")), ElementsAre("pytest [>=7] [] dev"));
  // A manifest that does not exist reads as having no entries and is not an error.
  EXPECT_THAT(readRequirements(ctx, "missing/requirements.txt"), IsEmpty());
}

// Gives the same two requirements to four directories that differ in their lock files, so a
// difference between the rows comes from the lock alone.
TEST(PyResolution, UvThenPoetryThenPipfileLock) {
  engine::testing::TempDir dir;
  const char* req = "My_Package>=1\nrequests\n";
  // uv.lock beside the manifest, in a spelling of its own.
  dir.Write("uv/requirements.txt", req);
  // "my-package" matches the manifest's "My_Package" through normalisation.
  dir.Write("uv/uv.lock", "[[package]]\nname = \"my-package\"\nversion = \"1.4.0\"\n");
  // Lists "requests", which uv.lock lacks. The expected row stays unresolved, which proves that
  // the two locks are not merged.
  dir.Write("uv/poetry.lock", "[[package]]\nname = \"requests\"\nversion = \"2.0\"\n");
  // poetry.lock in a parent serves a manifest below it.
  dir.Write("poetry/poetry.lock", "[[package]]\nname = \"Requests\"\nversion = \"2.31.0\"\n");
  // The lock one level up spells the name "Requests", so this row needs both the climb to the
  // parent and the normalised key that pythonLock adds.
  dir.Write("poetry/sub/requirements.txt", req);
  // Only a Pipfile.lock: nothing resolves, and the lock is named.
  dir.Write("pipenv/Pipfile.lock", "{}");
  dir.Write("pipenv/requirements.txt", req);
  // An empty Pipfile.lock counts as absent.
  dir.Write("none/Pipfile.lock", "");
  dir.Write("none/requirements.txt", req);
  readCtx ctx(dir.path());
  EXPECT_THAT(pyTRows(readRequirements(ctx, "uv/requirements.txt")),
              ElementsAre("My_Package [>=1] [1.4.0]", "requests [] []"));
  EXPECT_THAT(pyTRows(readRequirements(ctx, "poetry/sub/requirements.txt")),
              ElementsAre("My_Package [>=1] []", "requests [] [2.31.0]"));
  EXPECT_THAT(pyTRows(readRequirements(ctx, "pipenv/requirements.txt")),
              ElementsAre("My_Package [>=1] [] unread=pipenv/Pipfile.lock",
                          "requests [] [] unread=pipenv/Pipfile.lock"));
  EXPECT_THAT(pyTRows(readRequirements(ctx, "none/requirements.txt")),
              ElementsAre("My_Package [>=1] []", "requests [] []"));
}

TEST(PyprojectReader, OneLineAndMultiLineArraysGiveTheSameEntries) {
  engine::testing::TempDir dir;
  // The optional-dependencies table follows directly, and "sphinx" must not show up among the
  // entries.
  dir.Write("one/pyproject.toml",
            "[project]\nname = \"one\"\n"
            "dependencies = [\"httpx>=0.25\", \"uvicorn[standard]>=0.20\", 'attrs']\n"
            "[project.optional-dependencies]\ndocs = [\"sphinx\"]\n");
  // Traps for the array tracking: a "requires" array in another table, a "]" inside the extras, a
  // comment after an entry, and a "classifiers" array after the real end whose string would look
  // like a package if the array were still open.
  dir.Write("multi/pyproject.toml",
            "[build-system]\nrequires = [\"hatchling\"]\n\n"
            "[project]\nname = \"multi\"\ndependencies = [\n  \"httpx>=0.25\",\n"
            "  \"uvicorn[standard]>=0.20\",  # extras do not end the array\n  'attrs',\n]\n"
            "classifiers = [\"Framework :: Django\"]\n"
            "[project.optional-dependencies]\ndocs = [\n  \"sphinx\",\n]\n");
  readCtx ctx(dir.path());
  // One matcher serves both files, so the two layouts cannot drift apart unnoticed.
  const auto want = ElementsAre("httpx [>=0.25] []", "uvicorn [>=0.20] []", "attrs [] []");
  EXPECT_THAT(pyTRows(readPyproject(ctx, "one/pyproject.toml")), want);
  EXPECT_THAT(pyTRows(readPyproject(ctx, "multi/pyproject.toml")), want);
}

TEST(PyprojectReader, PoetryTablesSkipPythonAndMarkDev) {
  engine::testing::TempDir dir;
  // Mixes plain versions, an inline table, a trailing comment and a commented-out entry, with both
  // spellings of the dev table. The [tool.poetry] and extras tables hold "key = value" lines too,
  // but must give no entries.
  dir.Write("pyproject.toml",
            "[tool.poetry]\nname = \"app\"\nversion = \"1.0\"\n\n"
            "[tool.poetry.dependencies]\npython = \"^3.11\"\n"
            "requests = \"^2.31\" # http\n"
            "pydantic = { version = \"2.5.0\", extras = [\"email\"] }\n"
            "# black = \"23\"\n\n"
            "[tool.poetry.dev-dependencies]\npytest = \"^7.4\"\n\n"
            "[tool.poetry.group.dev.dependencies]\nruff = \"0.1.6\"\n\n"
            "[tool.poetry.extras]\nfast = [\"orjson\"]\n");
  // Locks requests alone. Poetry's bare "2.5.0" has no "==", so pydantic stays unresolved although
  // its constraint looks exact.
  dir.Write("poetry.lock", "[[package]]\nname = \"requests\"\nversion = \"2.31.0\"\n");
  readCtx ctx(dir.path());
  EXPECT_THAT(pyTRows(readPyproject(ctx, "pyproject.toml")),
              ElementsAre("requests [^2.31] [2.31.0]", "pydantic [2.5.0] []", "pytest [^7.4] [] dev",
                          "ruff [0.1.6] [] dev"));
}

// Through the whole extractor: the fact is named by the normalised name and
// keeps the name as written.
TEST(PyRequirementsReader, FactNameIsNormalised) {
  engine::testing::TempDir dir;
  dir.Write("requirements.txt", "Django_REST.framework>=3.14\n");
  ManifestExtractor ex;
  // Runs the extractor on the directory, not the reader by itself, because the reader keeps the
  // name as written and the normalised fact name appears only in the extractor's result.
  auto got = ex.Extract(base::Context(), dir.path(), {});
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].name, "pkg:pypi/django-rest-framework");
  EXPECT_EQ((*got)[0].PropString("package_name"), "Django_REST.framework");
}

}  // namespace
}  // namespace tarvo::manifestextractor
