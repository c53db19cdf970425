// The API-document and manifest extractors, the messaging-contract binder
// and the messaging-coverage explainer.
//
//   tarvo_document_extractors_bench [--openapi-corpus DIR] [--repeat N] [--work DIR]
//
// Measures, each run in a child process of its own so that each peak memory
// is its own, the median of N runs (default 5):
//   openapi-corpus  the OpenAPI extractor's Extract over the real documents
//                   that `scripts/bench-corpus openapi` lays out (one core:
//                   the extractor reads one document at a time);
//   openapi-yaml    the same over one generated 10 MB YAML OpenAPI document;
//   tree            all seven extractors, Detect (DetectFiles where the
//                   extractor takes the file list, as the engine calls it)
//                   and Extract in registration order, over a generated tree
//                   of 200,000 files: 2,000 YAML and JSON (AsyncAPI, OpenAPI,
//                   Ansible, configuration), 500 .proto, 500 .tf, 500
//                   manifests, 2,000 Markdown, the rest plain text; the
//                   engine's walk is made once outside the timing;
//   lock            the manifest extractor over 500 package.json files that
//                   share one 20 MB package-lock.json at the root;
//   messaging       the binder and then the explainer over a store of
//                   100,000 topic facts (30,000 AsyncAPI operations, 70,000
//                   KafkaJS call sites), made outside the timing.
// The generated trees are written under --work (default: a temporary
// directory, removed at the end).
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/child_run.h"
#include "internal/base/cancel.h"
#include "internal/base/heap.h"
#include "internal/explainers/messagingcoverage/messagingcoverage.h"
#include "internal/extractors/ansibleextractor/ansible.h"
#include "internal/extractors/asyncapiextractor/asyncapi.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/grpcextractor/grpc.h"
#include "internal/extractors/hclextractor/hcl.h"
#include "internal/extractors/manifestextractor/manifest.h"
#include "internal/extractors/mdintent/mdintent.h"
#include "internal/extractors/openapiextractor/openapi.h"
#include "internal/facts/store.h"
#include "internal/linkers/binders/messagingcontract/messagingcontract.h"
#include "pkg/plugin/optional.h"
#include "pkg/plugin/plugin.h"

namespace {

using namespace tarvo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string N(size_t i) { return std::to_string(i); }

// ---- generated inputs ------------------------------------------------------

// An OpenAPI 3 document in YAML of about `bytes` bytes: paths of two
// operations each, with parameters and response schemas.
std::string OpenAPIYaml(size_t bytes) {
  std::string out = "openapi: 3.0.3\ninfo:\n  title: Generated\n  version: 1.0.0\n"
                    "servers:\n  - url: https://api.example.test/v1\npaths:\n";
  // The size is tested before each path, so the document ends after a whole path and runs over the
  // wanted size by less than one path's text.
  for (size_t i = 0; out.size() < bytes; ++i) {
    out += "  /resources" + N(i) + "/{id}:\n";
    // The verb is part of the operationId, as in getResource7 and putResource7, so each id occurs
    // once in the document.
    for (const char* verb : {"get", "put"}) {
      out += std::string("    ") + verb + ":\n      operationId: " + verb + "Resource" + N(i) +
             "\n      summary: One resource of kind " + N(i) +
             "\n      tags:\n        - resources" + N(i % 50) +
             "\n      parameters:\n        - name: id\n          in: path\n          required: true\n"
             "          schema:\n            type: string\n"
             "      responses:\n        \"200\":\n          description: ok\n          content:\n"
             "            application/json:\n              schema:\n                type: object\n"
             "                properties:\n                  id:\n                    type: string\n"
             "                  size:\n                    type: integer\n";
    }
  }
  return out;
}

// 10 << 20 is 10,485,760 bytes, all in one file, so the case measures the cost of one large
// document and not of finding many.
void WriteOpenAPIYamlTree(const fs::path& root) { WriteFile(root / "api" / "openapi.yaml", OpenAPIYaml(10 << 20)); }

// The 200,000-file tree.
void WriteTree(const fs::path& root) {
  // Counts what has been written, so that the plain files at the end can fill the tree up to
  // exactly 200,000. Write through put, or the total is off.
  size_t files = 0;
  auto put = [&](const fs::path& rel, const std::string& text) {
    WriteFile(root / rel, text);
    ++files;
  };
  // 2,000 YAML and JSON: 500 AsyncAPI, 500 OpenAPI, 500 Ansible, 500 configuration.
  for (size_t i = 0; i < 500; ++i) {
    const std::string s = N(i);
    // The send operation names its channel by a $ref, so the topic svcN.created is only found by
    // following it to the channel's address.
    put("services/svc" + s + "/asyncapi.yaml",
        "asyncapi: 3.0.0\ninfo:\n  title: svc" + s + "\n  version: 1.0.0\nservers:\n  kafka:\n    host: kafka:9092\n"
        "    protocol: kafka\nchannels:\n  created:\n    address: svc" + s + ".created\n    messages:\n"
        "      Created:\n        payload:\n          type: object\n          properties:\n            id:\n"
        "              type: string\noperations:\n  send" + s + ":\n    action: send\n    channel:\n"
        "      $ref: '#/channels/created'\n");
    // The same JSON text goes into .json files for odd i and .yaml files for even i. JSON is also
    // valid YAML, so both names hold a readable document.
    const std::string doc = "{\"openapi\": \"3.0.3\", \"info\": {\"title\": \"svc" + s +
                            "\", \"version\": \"1\"}, \"paths\": {\"/items" + s +
                            "\": {\"get\": {\"operationId\": \"list" + s +
                            "\", \"responses\": {\"200\": {\"description\": \"ok\"}}}}}}\n";
    put("services/svc" + s + (i % 2 ? "/openapi.json" : "/openapi.yaml"), doc);
    // Each role includes the next, and role 499 includes role 0, so the includes form one closed
    // ring over all 500 roles.
    put("roles/role" + s + "/tasks/main.yml",
        "- name: install\n  apt:\n    name: pkg" + s + "\n- include_role:\n    name: role" + N((i + 1) % 500) + "\n");
    // These have the file endings of API documents but neither an openapi nor an asyncapi key, so
    // they stand for the ordinary configuration among which the documents must be found.
    put("config/app" + s + (i % 2 ? ".json" : ".yaml"),
        i % 2 ? "{\"name\": \"app" + s + "\", \"replicas\": 3}\n" : "name: app" + s + "\nreplicas: 3\n");
  }
  for (size_t i = 0; i < 500; ++i) {
    const std::string s = N(i);
    // Ten files share each of the 50 directories, while package, service and message names carry
    // the file's number and so do not collide.
    put("proto/p" + N(i % 50) + "/svc" + s + ".proto",
        "syntax = \"proto3\";\npackage shop.p" + s + ";\nimport \"google/protobuf/empty.proto\";\n"
        "message Req" + s + " {\n  string id = 1;\n}\nmessage Resp" + s + " {\n  string id = 1;\n}\n"
        "service Svc" + s + " {\n  rpc Get(Req" + s + ") returns (Resp" + s + ");\n}\n");
    // The policy points at the bucket twice, by the attribute reference in its bucket argument and
    // by depends_on, so both ways of naming a dependency occur.
    put("infra/mod" + s + "/main.tf",
        "resource \"aws_s3_bucket\" \"logs" + s + "\" {\n  bucket = \"logs-" + s + "\"\n}\n\n"
        "resource \"aws_s3_bucket_policy\" \"p" + s + "\" {\n  bucket = aws_s3_bucket.logs" + s +
        ".id\n  depends_on = [aws_s3_bucket.logs" + s + "]\n}\n\nvariable \"region\" {\n  default = \"eu\"\n}\n");
  }
  // 500 manifests: npm, Go, Cargo, Python, Ruby.
  for (size_t i = 0; i < 500; ++i) {
    const std::string s = N(i);
    // Remainders 0 and 1 both write a package.json, so the 500 split into 200 npm manifests and
    // 100 each of go.mod, Cargo.toml and requirements.txt.
    switch (i % 5) {
      case 0:
      case 1:
        put("js/pkg" + s + "/package.json", "{\"name\": \"pkg" + s +
                                                "\", \"version\": \"1.0.0\", \"dependencies\": {\"left-pad\": "
                                                "\"^1.3.0\", \"kafkajs\": \"2.2.4\"}}\n");
        break;
      case 2:
        put("go/mod" + s + "/go.mod", "module example.test/mod" + s +
                                          "\n\ngo 1.21\n\nrequire (\n\tgithub.com/a/b v1.2.3\n"
                                          "\tgithub.com/c/d v0.1.0 // indirect\n)\n");
        break;
      case 3:
        // One dependency is a plain version string and the other an inline table under
        // dev-dependencies, so both spellings are parsed.
        put("rust/crate" + s + "/Cargo.toml", "[package]\nname = \"crate" + s +
                                                  "\"\nversion = \"0.1.0\"\n\n[dependencies]\nserde = \"1.0\"\n"
                                                  "\n[dev-dependencies]\ntokio = { version = \"1\" }\n");
        break;
      default:
        // The three lines are an exact pin, a lower bound and a bare name. The text is the same in
        // every directory; only the path differs.
        put("py/app" + s + "/requirements.txt", "django==4.2.1\ndjango-rest-framework>=3.14\nrequests\n");
    }
  }
  for (size_t i = 0; i < 2000; ++i) {
    const std::string s = N(i);
    // The Setup heading stands twice in each page, so a heading's text alone does not identify its
    // section. The code block covers fenced text.
    put("docs/d" + N(i % 100) + "/page" + s + ".md",
        "# Page " + s + "\n\nIntro linking [next](page" + N(i + 1) + ".md) and `svc" + N(i % 500) +
            "`.\n\n## Setup\n\nSteps.\n\n## Setup\n\nMore steps, see [the guide](../guide.md#setup).\n\n"
            "## Usage\n\n```\ncode\n```\n");
  }
  // The rest: plain files in directories of 100.
  const size_t plain = 200000 - files;
  // 5,500 files exist by now, so this writes 194,500. The path comes from the number's digits:
  // 123456 goes to src/a12/b34/f123456.txt.
  for (size_t i = 0; i < plain; ++i) {
    put("src/a" + N(i / 10000) + "/b" + N(i / 100 % 100) + "/f" + N(i) + ".txt", "plain file " + N(i) + "\n");
  }
}

// 500 package.json files sharing one package-lock.json of about 20 MB.
void WriteLockTree(const fs::path& root) {
  constexpr size_t kPackages = 500;
  std::string lock = "{\n  \"name\": \"mono\",\n  \"version\": \"1.0.0\",\n  \"lockfileVersion\": 3,\n"
                     "  \"requires\": true,\n  \"packages\": {\n    \"\": {\"name\": \"mono\", \"version\": \"1.0.0\"}";
  // Runs by size, not by count. An entry takes under 300 bytes, so 20 MiB holds far more than the
  // 10,000 dependencies and 500 workspace packages that the manifests below refer to.
  for (size_t i = 0; lock.size() < (20u << 20); ++i) {
    const std::string s = N(i);
    // Versions run from 1.0.0 to 1.9.0, all of which satisfy the ^1.0.0 the packages ask for. The
    // integrity text has 86 letters and two padding signs, the length of a real sha512 in base64.
    lock += ",\n    \"node_modules/dep" + s + "\": {\n      \"version\": \"1." + N(i % 10) +
            ".0\",\n      \"resolved\": \"https://registry.example.test/dep" + s + "/-/dep" + s +
            "-1.0.0.tgz\",\n      \"integrity\": \"sha512-" + std::string(86, 'a' + static_cast<char>(i % 26)) +
            "==\",\n      \"license\": \"MIT\"\n    }";
    // The first 500 rounds also add a workspace entry whose path matches the packages/pN
    // directories written below.
    if (i < kPackages) {
      lock += ",\n    \"packages/p" + s + "\": {\"name\": \"p" + s + "\", \"version\": \"0.0.1\"}";
    }
  }
  lock += "\n  }\n}\n";
  WriteFile(root / "package-lock.json", lock);
  // The workspaces pattern ties the packages to the root, where the only lock file lies; the
  // packages have none of their own.
  WriteFile(root / "package.json", "{\"name\": \"mono\", \"version\": \"1.0.0\", \"workspaces\": [\"packages/*\"]}\n");
  for (size_t i = 0; i < kPackages; ++i) {
    std::string deps;
    for (size_t k = 0; k < 20; ++k) {
      if (k) deps += ", ";
      // Each package asks for 20 names no other package asks for: p0 takes dep0 to dep19, p499
      // takes dep9980 to dep9999.
      deps += "\"dep" + N(i * 20 + k) + "\": \"^1.0.0\"";
    }
    WriteFile(root / "packages" / ("p" + N(i)) / "package.json",
              "{\"name\": \"p" + N(i) + "\", \"version\": \"0.0.1\", \"dependencies\": {" + deps + "}}\n");
  }
}

// 100,000 topic facts as the AsyncAPI extractor and the KafkaJS call sites
// write them: every even contract topic is produced, every odd consumed;
// call sites fall on 35,000 topics, so 5,000 of them are undeclared, and
// 1,000 operations are declared twice with different content.
std::vector<facts::Fact> MessagingFacts() {
  constexpr size_t kContracts = 30000;
  constexpr size_t kCalls = 70000;
  constexpr size_t kDuplicates = 1000;
  std::vector<facts::Fact> out;
  out.reserve(kContracts + kCalls);
  // Contracts and call sites both take the operation from here, so a topic has the same direction
  // on both sides: topic4 is published, topic5 subscribed to.
  auto op_of = [](size_t topic) { return topic % 2 ? "subscribe" : "publish"; };
  for (size_t i = 0; i < kContracts; ++i) {
    facts::Fact f;
    f.kind = "storage";
    f.name = "topic" + N(i) + ".events";
    // True for topics 29,000 to 29,999. These differ from the others in their v2 path, their
    // message name and their relation target.
    const bool dup = i >= kContracts - kDuplicates;
    // Topic 1234 lands in asyncapi/svc34.yaml and topic 29123 in asyncapi/v2/svc23.yaml, so one
    // file declares many topics.
    const std::string file = "asyncapi/" + std::string(dup ? "v2/" : "") + "svc" + N(dup ? i % 100 : i % 300) + ".yaml";
    f.file = file;
    f.repo = "shop";
    f.SetProp("storage_kind", "topic");
    f.SetProp("messaging_role", i % 2 ? "consumer" : "producer");
    f.SetProp("asyncapi_action", i % 2 ? "receive" : "send");
    f.SetProp("asyncapi_version", "3.0.0");
    f.SetProp("messaging_operation", op_of(i));
    f.SetProp("source", "asyncapi");
    f.SetProp("language", "asyncapi");
    f.SetProp("spec_file", file);
    f.SetProp("message", dup ? "MsgV2" : "Msg");
    f.SetProp("messaging", "kafka");
    f.SetProp("operationId", "op" + N(i));
    f.AddRelation("declares", dup ? "asyncapi/v2" : "asyncapi");
    out.push_back(std::move(f));
  }
  for (size_t j = 0; j < kCalls; ++j) {
    // 70,000 calls over 35,000 topics give each topic exactly two call sites. Topics 30,000 and up
    // have no contract fact above.
    const size_t topic = j % 35000;
    facts::Fact f;
    f.kind = "storage";
    f.name = "topic" + N(topic) + ".events";
    f.file = "src/svc" + N(j % 500) + "/io.ts";
    f.line = static_cast<int64_t>(j / 500 + 1);
    f.repo = "shop";
    f.SetProp("storage_kind", "topic");
    f.SetProp("messaging_operation", op_of(topic));
    f.SetProp("source", "typescript-kafka-call");
    f.SetProp("call", topic % 2 ? "subscribe" : "send");
    f.SetProp("messaging", "kafka");
    f.SetProp("code_symbol", "src/svc" + N(j % 500) + ".Io.run" + N(j % 7));
    out.push_back(std::move(f));
  }
  return out;
}

// ---- the measurements (child side) ----------------------------------------

struct Figures {
  double seconds = 0;
  size_t facts = 0;
  std::string detail;
};

// Detects and, if that says yes, extracts. Zero is returned for a failed or negative detection as
// well as for no facts; only a failed Extract sets the flag, which the caller must have cleared.
// The facts are freed on return, so the caller's time includes that.
size_t RunExtractor(plugin::Extractor& ex, const std::string& root, const plugin::FileList& files, bool* failed) {
  base::Result<bool> detected = false;
  // The file list interface is optional, so the cast asks whether this extractor has it; the
  // others get only the root and look for themselves.
  if (auto* lister = dynamic_cast<plugin::FileListDetector*>(&ex)) {
    detected = lister->DetectFiles(root, files);
  } else {
    detected = ex.Detect(root);
  }
  // The error must be tested first, since a failed result has no value to read.
  if (!detected || !*detected) return 0;
  auto got = ex.Extract(base::Context::background(), root, files);
  if (!got) {
    *failed = true;
    return 0;
  }
  return got->size();
}

Figures MeasureOpenAPI(const std::string& root) {
  openapiextractor::OpenAPIExtractor ex;
  Figures fig;
  bool failed = false;
  const auto start = Clock::now();
  // Passes an empty file list, where the tree and lock cases hand over one made before their clock
  // starts.
  fig.facts = RunExtractor(ex, root, {}, &failed);
  fig.seconds = Seconds(Clock::now() - start);
  if (failed) fig.detail = "extract failed";
  return fig;
}

Figures MeasureTree(const std::string& root) {
  // Walked before the clock starts, and the one list serves all the extractors.
  const plugin::FileList files = detectnames::Walk(root);
  std::vector<std::unique_ptr<plugin::Extractor>> all;
  all.push_back(std::make_unique<asyncapiextractor::Extractor>());
  all.push_back(std::make_unique<manifestextractor::ManifestExtractor>());
  all.push_back(std::make_unique<mdintent::Extractor>());
  all.push_back(std::make_unique<grpcextractor::GRPCExtractor>());
  all.push_back(std::make_unique<hclextractor::Extractor>());
  all.push_back(std::make_unique<ansibleextractor::Extractor>());
  all.push_back(std::make_unique<openapiextractor::OpenAPIExtractor>());
  Figures fig;
  const auto start = Clock::now();
  for (auto& ex : all) {
    // Kept per extractor, so one that fails is marked in the detail and the rest still run.
    bool failed = false;
    const auto one = Clock::now();
    const size_t n = RunExtractor(*ex, root, files, &failed);
    char buf[160];
    // Adds a part such as name=seconds/facts to the detail. snprintf cuts a longer text off at the
    // buffer's size.
    std::snprintf(buf, sizeof buf, " %s=%.3fs/%zu%s", ex->Name().c_str(), Seconds(Clock::now() - one), n,
                  failed ? "(failed)" : "");
    fig.detail += buf;
    fig.facts += n;
  }
  fig.seconds = Seconds(Clock::now() - start);
  return fig;
}

Figures MeasureLock(const std::string& root) {
  // The walk stays outside the timing here too, so the figure is the cost of the manifests and
  // their shared lock file.
  const plugin::FileList files = detectnames::Walk(root);
  manifestextractor::ManifestExtractor ex;
  Figures fig;
  bool failed = false;
  const auto start = Clock::now();
  fig.facts = RunExtractor(ex, root, files, &failed);
  fig.seconds = Seconds(Clock::now() - start);
  if (failed) fig.detail = "extract failed";
  return fig;
}

Figures MeasureMessaging() {
  auto store = std::make_unique<facts::Store>();
  std::vector<facts::Fact> made = MessagingFacts();
  for (facts::Fact& f : made) {
    // mut() is called for its effect alone, and before the clock starts, so whatever it costs is
    // not counted against the binder. Absent relations and props are left absent.
    if (!f.relations.absent()) f.relations.mut();
    if (!f.props.absent()) f.props.mut();
  }
  store->Add(std::move(made));
  binders::messagingcontract::Binder binder;
  explainers::messagingcoverage::Explainer explainer;
  Figures fig;
  const auto start = Clock::now();
  // The binder must come first: both work on the same store, and the explainer is to see it as the
  // binder leaves it. A failed bind is noted in the detail, and the explainer runs all the same.
  const base::Status bound = binder.Bind(base::Context::background(), *store);
  const auto mid = Clock::now();
  auto insights = explainer.Explain(base::Context::background(), *store);
  fig.seconds = Seconds(Clock::now() - start);
  fig.facts = insights ? insights->size() : 0;
  char buf[160];
  // The clock is read once more for the explainer's share, so the two parts can add up to slightly
  // more than the total.
  std::snprintf(buf, sizeof buf, " bind=%.3fs explain=%.3fs%s%s", Seconds(mid - start), Seconds(Clock::now() - mid),
                bound.ok() ? "" : " (bind failed)", insights ? "" : " (explain failed)");
  fig.detail = buf;
  return fig;
}

// Runs one case in the child. An unknown mode exits with 2, which the parent shows as a failed
// row.
int Measure(const std::string& mode, const std::string& root) {
  Figures fig;
  if (mode == "openapi") {
    fig = MeasureOpenAPI(root);
  } else if (mode == "tree") {
    fig = MeasureTree(root);
  } else if (mode == "lock") {
    fig = MeasureLock(root);
  } else if (mode == "messaging") {
    fig = MeasureMessaging();
  } else {
    return 2;
  }
  // The parent relies on this line: the seconds must come first, because it reads the leading
  // number and shows the rest as it stands. A failed extraction is told in the detail, not by the
  // exit status.
  std::printf("%.4f %zu%s\n", fig.seconds, fig.facts, fig.detail.c_str());
  return 0;
}

// ---- the parent ------------------------------------------------------------

struct Case {
  std::string label;
  std::string mode;
  std::string root;
  double target;  // seconds
};

// Takes a copy, so the caller's order is kept, and needs at least one value. 3, 1, 2 gives 2; 4,
// 1, 3, 2 gives the mean of the middle two, 2.5.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The first three fields are the averages over 1, 5 and 15 minutes. They are printed before and
// after the runs, so that a busy machine shows beside the figures.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  // Stands before the --measure branch, so that the children, which do the measured work, run with
  // it too.
  tarvo::base::UseLargeHeapPages();
  std::vector<std::string> args(argv + 1, argv + argc);
  // The child side ends here; all that follows is the parent's work.
  if (args.size() == 3 && args[0] == "--measure") return Measure(args[1], args[2]);
  std::string corpus;
  std::string work;
  int repeat = 5;
  // Options come as name and value pairs, hence the step of two.
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--openapi-corpus") corpus = fs::absolute(args[i + 1]).string();
    else if (args[i] == "--repeat") repeat = std::max(1, std::atoi(args[i + 1].c_str()));
    else if (args[i] == "--work") work = fs::absolute(args[i + 1]).string();
    else {
      std::fprintf(stderr, "usage: tarvo_document_extractors_bench [--openapi-corpus DIR] [--repeat N] [--work DIR]\n");
      return 2;
    }
  }
  // Remembers who chose the directory: only one made here is removed at the end, one given with
  // --work stays for the next run.
  const bool own_work = work.empty();
  // The process id keeps two runs at the same time out of each other's directory.
  if (own_work) work = (fs::temp_directory_path() / ("tarvo-spec-bench-" + std::to_string(::getpid()))).string();
  // The link gives the running binary's full path, so the children can be started however this one
  // was called.
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  std::fprintf(stderr, "generating inputs under %s\n", work.c_str());
  const auto gen = Clock::now();
  const fs::path yaml_root = fs::path(work) / "openapi-yaml";
  const fs::path tree_root = fs::path(work) / "tree";
  const fs::path lock_root = fs::path(work) / "lock";
  // A tree that is already there is used as it is. After changing a generator, remove the old
  // directory under --work, or the old input is measured.
  if (!fs::exists(yaml_root)) WriteOpenAPIYamlTree(yaml_root);
  if (!fs::exists(tree_root)) WriteTree(tree_root);
  if (!fs::exists(lock_root)) WriteLockTree(lock_root);
  std::fprintf(stderr, "generated in %.1fs\n", Seconds(Clock::now() - gen));

  std::vector<Case> cases;
  if (!corpus.empty()) cases.push_back({"openapi corpus", "openapi", corpus, 5.0});
  cases.push_back({"openapi 10 MB YAML", "openapi", yaml_root.string(), 1.0});
  cases.push_back({"seven extractors, 200,000 files", "tree", tree_root.string(), 2.0});
  cases.push_back({"500 package.json, one 20 MB lock", "lock", lock_root.string(), 1.0});
  // The messaging case makes its facts in memory; the root only fills the argument that the
  // child's command line needs.
  cases.push_back({"binder + explainer, 100,000 topics", "messaging", work, 1.0});

  std::printf("%u cores, load %s, median of %d\n", static_cast<unsigned>(::sysconf(_SC_NPROCESSORS_ONLN)),
              LoadAverage().c_str(), repeat);
  for (const Case& c : cases) {
    std::vector<double> secs, cpus;
    long peak = 0;
    std::string last;
    for (int r = 0; r < repeat; ++r) {
      // A new process for each round, so no heap or cache inside the process carries over and the
      // peak belongs to that round.
      tarvo::bench::ChildRun run = tarvo::bench::RunChild({self, "--measure", c.mode, c.root});
      // A non-zero status covers both an error exit and a signal. The case stops there, but rounds
      // already finished are still reported below.
      if (run.status != 0 || run.out.empty()) {
        std::printf("%-36s failed (status %d)\n", c.label.c_str(), run.status);
        break;
      }
      // atof stops at the space after the seconds, so the rest of the line does no harm.
      secs.push_back(std::atof(run.out.c_str()));
      cpus.push_back(run.cpu);
      // Time and processor time are reported as medians, but memory as the highest of the rounds.
      peak = std::max(peak, run.max_rss_kib);
      last = run.out;
    }
    // Median needs a value, and both lists grow together, so this one test covers the two calls
    // below.
    if (secs.empty()) continue;
    // Drops the child's line break so that the closing bracket stays on the same row. The text
    // shown is the last round's, not the median one's.
    if (!last.empty() && last.back() == '\n') last.pop_back();
    const double med = Median(secs);
    std::printf("%-36s %7.3f s (target %.0f s, %s)  process cpu %.2f s  peak %.0f MiB  [%s]\n", c.label.c_str(), med,
                c.target, med < c.target ? "met" : "MISSED", Median(cpus), static_cast<double>(peak) / 1024.0,
                last.c_str());
    std::fflush(stdout);
  }
  std::printf("load after: %s\n", LoadAverage().c_str());
  if (own_work) fs::remove_all(work);
  return 0;
}
