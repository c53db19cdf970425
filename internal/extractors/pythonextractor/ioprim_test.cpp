// Library calls classified as I/O, pure or unknown, and the props they leave.
#include "internal/base/temp_tree_test.h"
#include "internal/extractors/pythonextractor/ioprim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "internal/extractors/pythonextractor/python.h"

namespace tarvo::pythonextractor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Pins the shape of the table, so that an entry lost or added by accident shows up as a changed
// count; a deliberate edit of the table has to change these numbers too.
TEST(PyIOTable, Sizes) {
  const auto& libs = pyIOLibraries();
  EXPECT_EQ(libs.size(), 41u);
  size_t pure = 0;
  for (const auto& [key, lib] : libs) {
    // With all four empty or unset, an entry has nothing that could make a call I/O or unknown.
    // Helpers are left out of the test because they only exempt methods of client classes, and
    // such an entry has no clients.
    if (lib.io.empty() && lib.neutral.empty() && !lib.open && lib.clients.empty()) ++pure;
  }
  EXPECT_EQ(pure, 21u);
  const std::pair<const char*, size_t> long_lists[] = {
      {"sqlalchemy", 71}, {"requests", 17}, {"httpx", 29},        {"os", 36},
      {"pathlib", 25},    {"pandas", 20},   {"google.cloud", 34},
  };
  // The map is const, so at() is used instead of operator[]; a missing key throws and fails the
  // test instead of passing as an empty entry.
  for (const auto& [key, n] : long_lists) EXPECT_EQ(libs.at(key).io.size(), n) << key;
}

// Candidates come out most specific first. A capitalised segment before the last one is taken as a
// class, and the second candidate is then the class wildcard, not the bare member.
TEST(PyIOMemberNames, Forms) {
  EXPECT_THAT(pyMemberNames("exists"), ElementsAre("exists"));
  EXPECT_THAT(pyMemberNames("path.exists"), ElementsAre("path.exists", "exists"));
  // The module part "orm" is dropped: only the class and its method are left to match, so the path
  // by which a class was imported makes no difference.
  EXPECT_THAT(pyMemberNames("orm.Session.get"), ElementsAre("Session.get", "Session.*"));
  // The first code point decides, not the first byte.
  EXPECT_THAT(pyMemberNames("Ωmega.run"), ElementsAre("Ωmega.run", "Ωmega.*"));
  // The é is a lower-case letter, so the segment counts as a module and the bare "run" follows.
  // Testing for a non-ASCII first byte could not tell this case from the one above.
  EXPECT_THAT(pyMemberNames("éclair.run"), ElementsAre("éclair.run", "run"));
  // An empty first segment has no letter to test and takes the lower-case form.
  EXPECT_THAT(pyMemberNames(".run"), ElementsAre(".run", "run"));
}

// The cases come in near pairs, in which one changed segment flips the result: the method
// "requests.Session.get" is I/O while building "requests.Session" is pure, and "execute" on a
// session is I/O while "query" stays unknown.
TEST(PyIOLibraryCall, Classification) {
  constexpr auto IO = pyCallKind::pyCallIO;
  constexpr auto PURE = pyCallKind::pyCallPure;
  constexpr auto UNK = pyCallKind::pyCallUnknown;
  // A library prefix needs a member after it. "io.StringIO" is itself a key, so
  // "io.StringIO.getvalue" is classified by its member, while the bare "io.StringIO" stays
  // unknown. A name with no library in front, such as "open" or ".get", is unknown as well.
  const std::pair<const char*, pyCallKind> cases[] = {
      {"os.path.exists", IO},
      {"os.path.join", PURE},
      {"os.getenv", PURE},
      {"os.makedirs", IO},
      {"subprocess.Popen", IO},
      {"subprocess.Popen.communicate", IO},
      {"subprocess.PIPE", PURE},
      {"requests.get", IO},
      {"requests.Session.get", IO},
      {"requests.Session", PURE},
      {"requests.exceptions.HTTPError", PURE},
      {"smtplib.SMTP.sendmail", IO},
      {"smtplib.SMTP", PURE},
      {"sqlalchemy.orm.Session.execute", IO},
      {"sqlalchemy.orm.Session.query", UNK},
      {"sqlalchemy.select", PURE},
      {"sqlalchemy.engine.Inspector.get_columns", IO},
      {"asyncio.gather", UNK},
      {"asyncio.open_connection", IO},
      {"asyncio.sleep", PURE},
      {"google.cloud.bigquery.Client.query", IO},
      {"google.cloud.storage.Client.bucket", UNK},
      {"google.cloud.pubsub_v1.PublisherClient.topic_path", UNK},
      {"google.cloud.storage.Client.list_topic_path", UNK},       // "*_path"
      {"google.cloud.storage.Client.from_service_account", UNK},  // "from_*"
      {"google.cloud.bigquery.Client._connection", UNK},
      {"google.cloud.storage.Blob.upload_from_filename", IO},
      {"kubernetes.client.CoreV1Api.list_namespaced_pod", IO},
      {"kubernetes.config.load_kube_config", UNK},
      {"paramiko.SFTPClient.get", IO},
      {"paramiko.SFTPClient.from_transport", UNK},
      {"paramiko.SSHClient.exec_command", IO},
      {"botocore.waiter.Waiter.wait", IO},
      {"botocore.session.get_session", UNK},
      {"io.StringIO.getvalue", PURE},
      {"io.StringIO", UNK},
      {"pandas.DataFrame.to_csv", IO},
      {"pandas.DataFrame.head", PURE},
      {"logging.getLogger", PURE},
      {"json.dumps", UNK},
      {"open", UNK},
      {"", UNK},
      {".get", UNK},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(pyLibraryCall(name), want) << name;
}

// The flag of note() governs pure calls only: I/O calls are recorded with it false, and a pure
// call is dropped unless it is true.
TEST(PyIOLibraryCalls, NoteAndMark) {
  pyLibraryCalls lib;
  lib.note("requests.post", false);
  lib.note("os.path.exists", false);
  lib.note("requests.post", true);       // recorded once
  lib.note("logging.getLogger", false);  // pure, but not counted here
  lib.note("re.compile", true);
  lib.note("json.dumps", true);  // unknown: nothing
  facts::Fact f;
  lib.mark(f);
  EXPECT_TRUE(f.PropBool("io_direct"));
  ASSERT_NE(f.Prop("io_calls"), nullptr);
  // The list is sorted by name, not by order of noting: "requests.post" was noted first and comes
  // second.
  EXPECT_EQ(*f.Prop("io_calls"), base::Value(base::StringList{"os.path.exists", "requests.post"}));
  EXPECT_EQ(*f.Prop("pure_calls"), base::Value(base::StringList{"re.compile"}));

  // Without a recorded call mark() leaves the fact untouched, so readers see absent props and not
  // false or empty lists.
  facts::Fact empty;
  pyLibraryCalls none;
  none.note("json.dumps", true);
  none.note("math.floor", false);
  none.mark(empty);
  EXPECT_EQ(empty.PropCount(), 0u);
}

// root_ is initialised from tmp_, so tmp_ has to be declared first.
class PyIOExtractTest : public ::testing::Test {
 protected:
  const base::TempTree tmp_{"py-ioprim"};
  const fs::path root_ = tmp_.path();
};

TEST_F(PyIOExtractTest, LibraryCallsMarkTheirSymbols) {
  // The temporary stream is destroyed at the end of this statement, which writes the file out
  // before the extractor reads it.
  std::ofstream(root_ / "jobs.py") << "import logging\n"
                                      "import requests\n"
                                      "\n"
                                      "def fetch(url):\n"
                                      "    return requests.get(url)\n"
                                      "\n"
                                      "def tag(names):\n"
                                      "    for n in names:\n"
                                      "        logging.getLogger(n)\n";
  PythonExtractor x;
  auto got = x.Extract(base::Context::background(), root_.string(), {"jobs.py"});
  ASSERT_TRUE(got.ok());
  // Both pointers point into the facts held by got, which therefore has to stay alive and
  // unchanged until the last expectation.
  const facts::Fact* fetch = nullptr;
  const facts::Fact* tag = nullptr;
  for (const facts::Fact& f : *got) {
    if (f.kind != "symbol") continue;
    if (f.name == "jobs.fetch") fetch = &f;
    if (f.name == "jobs.tag") tag = &f;
  }
  ASSERT_NE(fetch, nullptr);
  ASSERT_NE(tag, nullptr);
  EXPECT_TRUE(fetch->PropBool("io_direct"));
  EXPECT_EQ(fetch->PropAny("io_calls"), base::Value(base::StringList{"requests.get"}));
  EXPECT_EQ(fetch->Prop("pure_calls"), nullptr);
  EXPECT_EQ(tag->PropAny("pure_calls"), base::Value(base::StringList{"logging.getLogger"}));
  // PropBool reads false here; the check for a null "io_calls" below shows that the list is
  // absent, not merely empty.
  EXPECT_FALSE(tag->PropBool("io_direct"));
  EXPECT_EQ(tag->Prop("io_calls"), nullptr);
}

}  // namespace
}  // namespace tarvo::pythonextractor
