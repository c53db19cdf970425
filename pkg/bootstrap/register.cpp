/*
 * Assembles an engine: it installs the history hook, then registers extractors, binders,
 * cross-repository signals, explainers and a renderer in a fixed order. RegisterOSSPlugins drives
 * this and calls the helpers above it for the history, the vocabulary and the token budget. A
 * written snapshot travels from the engine's record to a HistoryEntry in RecordHistoryWith, and
 * from there to a history::SnapshotRecord in NewHistoryRecorder. The list of repositories stays
 * behind a callable along that path, so it is worked out only when asked for. The extractors, save
 * one, are static values shared between engines, whereas binders, signals and explainers are made
 * anew on each call.
 */
#include "pkg/bootstrap/register.h"

#include <memory>
#include <utility>

#include "internal/base/log.h"
#include "internal/engine/census.h"
#include "internal/explainers/complexity/complexity.h"
#include "internal/explainers/constraints/evaluate.h"
#include "internal/explainers/coverage/coverage.h"
#include "internal/explainers/crossrepo/crossrepo.h"
#include "internal/explainers/cycles/cycles.h"
#include "internal/explainers/deadmethods/deadmethods.h"
#include "internal/explainers/depth/depth.h"
#include "internal/explainers/domain/domain.h"
#include "internal/explainers/entrypoints/entrypoints.h"
#include "internal/explainers/godclass/godclass.h"
#include "internal/explainers/hotspots/hotspots.h"
#include "internal/explainers/importclosure/importclosure.h"
#include "internal/explainers/intentcheck/intentcheck.h"
#include "internal/explainers/layers/layers.h"
#include "internal/explainers/messagingcoverage/messagingcoverage.h"
#include "internal/explainers/queryloops/queryloops.h"
#include "internal/explainers/surface/surface.h"
#include "internal/explainers/unusedroutes/unusedroutes.h"
#include "internal/explainers/vendoredcandidates/vendoredcandidates.h"
#include "internal/extractors/ansibleextractor/ansible.h"
#include "internal/extractors/asyncapiextractor/asyncapi.h"
#include "internal/extractors/cppextractor/cpp.h"
#include "internal/extractors/dartextractor/driver.h"
#include "internal/extractors/dotnetextractor/dotnet.h"
#include "internal/extractors/goextractor/go.h"
#include "internal/extractors/grpcextractor/grpc.h"
#include "internal/extractors/hclextractor/hcl.h"
#include "internal/extractors/javaextractor/java.h"
#include "internal/extractors/kotlinextractor/kotlin.h"
#include "internal/extractors/manifestextractor/manifest.h"
#include "internal/extractors/mdintent/mdintent.h"
#include "internal/extractors/openapiextractor/openapi.h"
#include "internal/extractors/phpextractor/php.h"
#include "internal/extractors/pythonextractor/python.h"
#include "internal/extractors/rubyextractor/extractor.h"
#include "internal/extractors/rustextractor/rust.h"
#include "internal/extractors/scalaextractor/scala.h"
#include "internal/extractors/swiftextractor/swift.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/history/recorder.h"
#include "internal/linkers/binders/clientseam/clientseam.h"
#include "internal/linkers/binders/emberresolver/emberresolver.h"
#include "internal/linkers/binders/frameworkroots/frameworkroots.h"
#include "internal/linkers/binders/grpcclientfqn/grpcclientfqn.h"
#include "internal/linkers/binders/grpcimpl/grpcimpl.h"
#include "internal/linkers/binders/httphandler/httphandler.h"
#include "internal/linkers/binders/importaliases/importaliases.h"
#include "internal/linkers/binders/messagingcontract/messagingcontract.h"
#include "internal/linkers/binders/mixinowner/mixinowner.h"
#include "internal/linkers/binders/moduleedges/moduleedges.h"
#include "internal/linkers/binders/stimulusresolver/stimulusresolver.h"
#include "internal/linkers/binders/unmatchedroutes/binder.h"
#include "internal/linkers/binders/vendoredspecs/vendoredspecs.h"
#include "internal/linkers/crossrepo/routeindex/matcher.h"
#include "internal/linkers/crossrepo/signals/graphqlsig/signal.h"
#include "internal/linkers/crossrepo/signals/http/signal.h"
#include "internal/linkers/crossrepo/signals/imports/signal.h"
#include "internal/linkers/crossrepo/signals/kafka/signal.h"
#include "internal/linkers/crossrepo/signals/sharedcode/signal.h"
#include "internal/metrics/metrics.h"
#include "internal/orphans/orphans.h"
#include "internal/perf/perf.h"
#include "internal/renderers/llmcontext/llmcontext.h"

namespace tarvo::bootstrap {

// Builds one history::Recorder up front and returns a closure that owns a share of it. Copies of
// the returned function therefore reach the same recorder, which lives until the last copy is
// gone.
HistoryRecorder NewHistoryRecorder(const HistoryOptions& options) {
  // The values go in by position, with dir_scope last, which is not the field order of
  // HistoryOptions. The three keep limits share one type, so swapping two of them would still
  // compile.
  auto recorder = std::make_shared<history::Recorder>(history::RecorderOptions{
      options.dir, options.blobs, options.working_keep, options.revision_keep, options.blob_keep, options.dir_scope});
  return [recorder](const HistoryEntry& entry) {
    // Filled by position as well. The empty braces after parents hold a place for the repository
    // callable, which is set below because its element type has to be converted first.
    history::SnapshotRecord rec{entry.repo_path,    entry.meta,    entry.snapshot, entry.facts_path,
                                entry.previous_dir, entry.parents, {},             entry.proceed,
                                entry.facts_lines};
    // An empty std::function tests false here. Wrapping one regardless would give the recorder a
    // callable that throws std::bad_function_call when run.
    if (entry.repos) {
      // The callable is copied into the closure because entry is only a reference and may be gone
      // by the time the repositories are asked for.
      rec.Repos = [repos = entry.repos] {
        std::vector<history::RepoRef> refs;
        // repos() does its work here, when Repos is called, and not while the record is being
        // built. The order of the repositories is kept.
        for (const HistoryRepoRef& r : repos()) refs.push_back({r.label, r.commit, r.dirty});
        return refs;
      };
    }
    recorder->Record(rec);
  };
}

// Nullopt is the one sign of a disabled history, and RecordHistoryWith stops on it before a
// recorder is made. The keep limits are copied without a range check, so a configured
// revision_keep of -1 arrives as -1.
std::optional<HistoryOptions> HistoryOptionsFor(const config::Config& cfg) {
  if (!cfg.HistoryEnabled()) return std::nullopt;
  HistoryOptions o;
  o.dir = cfg.history.dir;
  // Must come from the same configuration as dir: the same directory can be refused for a
  // configuration that was found in a repository and accepted for one that the user named.
  o.dir_scope = cfg.Paths();
  // The setting is optional in the configuration: leaving it out gives true, and an explicit false
  // turns it off.
  o.blobs = cfg.history.blobs.value_or(true);
  o.working_keep = cfg.history.working_keep;
  o.revision_keep = cfg.history.revision_keep;
  o.blob_keep = cfg.history.blob_keep;
  return o;
}

void RecordHistory(engine::Engine& e, const config::Config& cfg) { RecordHistoryWith(e, cfg, NewHistoryRecorder); }

// Converts each engine record into a HistoryEntry and passes it to the recorder. Because the maker
// is a parameter, a test can catch the options and the entries without storing a history.
void RecordHistoryWith(engine::Engine& e, const config::Config& cfg, const HistoryRecorderMaker& make) {
  const std::optional<HistoryOptions> options = HistoryOptionsFor(cfg);
  if (!options) return;
  // make runs once, while the hook is being installed, and not for each snapshot. The lambda then
  // owns the recorder, so all snapshots of this engine reach the same one. It keeps no reference
  // to cfg or make.
  e.SetSnapshotRecorder([recorder = make(*options)](const engine::SnapshotRecord& rec) {
    // The order here must follow the fields of HistoryEntry; the empty braces stand for repos,
    // which is assigned next.
    HistoryEntry entry{rec.repo_path, rec.meta, rec.snapshot, rec.facts_path, rec.previous_dir, rec.parents, {},
                       rec.proceed,   rec.facts_lines};
    // repos is set even when the engine supplied no callable, so whoever reads the entry can call
    // it without a check. The copy in states lets it be called after rec is gone.
    entry.repos = [states = rec.repos] {
      std::vector<HistoryRepoRef> refs;
      // Calling an empty std::function would throw, so a missing one becomes an empty list.
      if (!states) return refs;
      for (const engine::RepoState& s : states()) refs.push_back({s.label, s.commit, s.dirty});
      return refs;
    };
    // entry is a local, so a recorder that wants to keep it beyond this call has to copy it, as
    // the test's recorder does.
    recorder(entry);
  });
}

// A refused vocabulary does not stop the run: it costs one log line, and the defaults replace it
// as a whole, with no part of the configured one mixed in.
vocab::Set LinkingVocabulary(const config::Config& cfg) {
  auto set = cfg.LinkingVocab();
  // set is a local about to go away, so its value is moved out instead of copied.
  if (set) return std::move(*set);
  base::logf("[bootstrap] invalid linking vocabulary, using defaults: {}", set.error());
  return vocab::Default();
}

// 1 stays 1 and 32000 stays 32000, while 0 and -5 both become 16000, so the renderer is never
// handed a budget below 1. There is no upper limit.
int64_t ContextTokenBudget(const config::Config& cfg) {
  return cfg.output.max_context_tokens >= 1 ? cfg.output.max_context_tokens : 16000;
}

// Registration order is run order. Each slot names the plug-in that takes
// it; a slot is filled by one line once its plug-in exists.
void RegisterOSSPlugins(engine::Engine& e, const config::Config& cfg) {
  // Independent of the plug-ins: with the history disabled this returns without installing a hook,
  // and everything below is registered just the same.
  RecordHistory(e, cfg);

  // Extractors. All but "typescript" are stateless, so one shared value
  // serves every engine; "typescript" holds the configured client
  // specifications and is a new value per engine.
  //   1 "cpp"         2 "asyncapi"    3 "dotnet"      4 "go"
  //   5 "manifests"   6 "mdintent"    7 "grpc"        8 "hcl"
  //   9 "ansible"    10 "java"       11 "kotlin"     12 "openapi"
  //  13 "php"        14 "python"     15 "typescript" 16 "swift"
  //  17 "ruby"       18 "rust"       19 "scala"      20 "dart"
  static const auto cpp = std::make_shared<cppextractor::CppExtractor>();
  // The static above is built on the first call and reused by later ones; the language guarantees
  // a single initialisation even when two threads arrive together. Further engines receive the
  // same pointer, so an extractor kept this way must not hold anything that belongs to one engine
  // or one run.
  e.RegisterExtractor(cpp);  // 1
  static const auto asyncapi = std::make_shared<asyncapiextractor::Extractor>();
  e.RegisterExtractor(asyncapi);  // 2
  static const auto dotnet = std::make_shared<dotnetextractor::CSharpExtractor>();
  e.RegisterExtractor(dotnet);  // 3
  static const auto go = std::make_shared<goextractor::GoExtractor>();
  e.RegisterExtractor(go);  // 4
  static const auto manifests = std::make_shared<manifestextractor::ManifestExtractor>();
  e.RegisterExtractor(manifests);  // 5
  static const auto markdown = std::make_shared<mdintent::Extractor>();
  // The variable is called markdown, but the engine lists this extractor as "mdintent".
  e.RegisterExtractor(markdown);  // 6
  static const auto grpc = std::make_shared<grpcextractor::GRPCExtractor>();
  e.RegisterExtractor(grpc);  // 7
  static const auto hcl = std::make_shared<hclextractor::Extractor>();
  e.RegisterExtractor(hcl);  // 8
  static const auto ansible = std::make_shared<ansibleextractor::Extractor>();
  e.RegisterExtractor(ansible);  // 9
  static const auto java = std::make_shared<javaextractor::JavaExtractor>();
  e.RegisterExtractor(java);  // 10
  static const auto kotlin = std::make_shared<kotlinextractor::KotlinExtractor>();
  e.RegisterExtractor(kotlin);  // 11
  static const auto openapi = std::make_shared<openapiextractor::OpenAPIExtractor>();
  e.RegisterExtractor(openapi);  // 12
  static const auto php = std::make_shared<phpextractor::PHPExtractor>();
  e.RegisterExtractor(php);  // 13
  static const auto python = std::make_shared<pythonextractor::PythonExtractor>();
  e.RegisterExtractor(python);  // 14
  // Slot 15, and the one extractor here without a static. Giving it one would make every engine in
  // the process share the client specifications of a single value.
  e.RegisterExtractor(std::make_shared<tsextractor::TSExtractor>());
  static const auto swift = std::make_shared<swiftextractor::SwiftExtractor>();
  e.RegisterExtractor(swift);  // 16
  static const auto ruby = std::make_shared<rubyextractor::RubyExtractor>();
  e.RegisterExtractor(ruby);  // 17
  static const auto rust = std::make_shared<rustextractor::RustExtractor>();
  e.RegisterExtractor(rust);  // 18
  static const auto scala = std::make_shared<scalaextractor::ScalaExtractor>();
  e.RegisterExtractor(scala);  // 19
  static const auto dart = std::make_shared<dartextractor::DartExtractor>();
  // A new extractor also has to be added to the expected names in the registration test, which
  // compares the whole list in order.
  e.RegisterExtractor(dart);  // 20

  // One vocabulary value, shared by every linking plug-in below that takes it.
  const auto vocabulary = std::make_shared<const vocab::Set>(LinkingVocabulary(cfg));

  // Binders, in stage order within each stage:
  e.RegisterBinder(std::make_shared<binders::clientseam::Binder>());     //  1 "client-seam" (pre-link)
  e.RegisterBinder(std::make_shared<binders::grpcclientfqn::Binder>());  //  2 "grpc-client-fqn" (pre-link)
  e.RegisterBinder(std::make_shared<binders::emberresolver::Binder>());  //  3 "ember-resolver" (post-link)
  // The server base classes are passed in rather than left to the binder, so this is the line to
  // change for a different set.
  e.RegisterBinder(std::make_shared<binders::grpcimpl::Binder>(binders::grpcimpl::DefaultServerBases()));  //  4 "grpc-impl" (post-link)
  e.RegisterBinder(std::make_shared<binders::httphandler::Binder>());    //  5 "http-handler" (post-link)
  e.RegisterBinder(std::make_shared<binders::mixinowner::Binder>());     //  6 "mixin-owner" (post-link)
  e.RegisterBinder(std::make_shared<binders::frameworkroots::Binder>());  //  7 "framework-roots" (post-link)
  e.RegisterBinder(std::make_shared<binders::moduleedges::Binder>());    //  8 "module-edges" (post-link)
  e.RegisterBinder(std::make_shared<binders::stimulusresolver::Binder>());  //  9 "stimulus-resolver" (post-link)
  // Tenth in the list but third among the pre-link binders, after "client-seam" and
  // "grpc-client-fqn". A position counts only within its own stage, so being listed behind
  // post-link binders does not make it run after them.
  e.RegisterBinder(std::make_shared<binders::vendoredspecs::Binder>());  // 10 "vendored-specs" (pre-link)
  e.RegisterBinder(std::make_shared<binders::messagingcontract::Binder>());  // 11 "messaging-contract" (post-link)
  // The matcher is built over the shared vocabulary, as is the one for the "http" signal, so both
  // go by the same configured words when they compare routes.
  e.RegisterBinder(std::make_shared<binders::unmatchedroutes::Binder>(routeindex::Matcher(vocabulary)));  // 12 "unmatched-routes" (post-link)
  e.RegisterBinder(std::make_shared<binders::importaliases::Binder>());  // 13 "import-aliases" (post-link; an index binder)

  // Cross-repository signals (phase):
  e.RegisterCrossRepoSignal(std::make_shared<signals::http::Signal>(routeindex::Matcher(vocabulary)));  // 1 "http" (directional)
  e.RegisterCrossRepoSignal(std::make_shared<signals::imports::Signal>());               // 2 "import" (directional)
  // Takes the vocabulary itself and not a matcher built from it. The set is const, so no plug-in
  // can change it for the others through this pointer.
  e.RegisterCrossRepoSignal(std::make_shared<signals::kafka::Signal>(vocabulary));       // 3 "kafka" (directional)
  e.RegisterCrossRepoSignal(std::make_shared<signals::graphqlsig::Signal>());            // 4 "graphql" (directional)
  // The one symmetric signal in this group; the four before it are directional.
  e.RegisterCrossRepoSignal(std::make_shared<signals::sharedcode::Signal>(vocabulary));  // 5 "shared-code" (symmetric)

  // Explainers, all stateless:
  e.RegisterExplainer(std::make_shared<explainers::cycles::CycleExplainer>());        //  1 "cycles"
  // Explainers are allocated on each call, so two engines hold separate objects here, unlike with
  // the static extractors.
  e.RegisterExplainer(std::make_shared<explainers::layers::LayerExplainer>());        //  2 "layers"
  e.RegisterExplainer(std::make_shared<explainers::crossrepo::CrossRepoExplainer>());   //  3 "crossrepo"
  e.RegisterExplainer(std::make_shared<explainers::coverage::CoverageExplainer>());     //  4 "coverage"
  e.RegisterExplainer(std::make_shared<explainers::unusedroutes::Explainer>());       //  5 "unused-routes"
  e.RegisterExplainer(std::make_shared<explainers::domain::Explainer>());             //  6 "domain"
  e.RegisterExplainer(std::make_shared<explainers::queryloops::Explainer>());         //  7 "query-loops"
  e.RegisterExplainer(std::make_shared<explainers::deadmethods::Explainer>());        //  8 "dead-methods"
  e.RegisterExplainer(std::make_shared<explainers::entrypoints::Explainer>());        //  9 "entry-points"
  e.RegisterExplainer(std::make_shared<explainers::messagingcoverage::Explainer>());  // 10 "messaging-coverage"
  e.RegisterExplainer(std::make_shared<explainers::godclass::GodClassExplainer>());   // 11 "god-class"
  e.RegisterExplainer(std::make_shared<explainers::hotspots::HotspotExplainer>());    // 12 "hotspots"
  e.RegisterExplainer(std::make_shared<explainers::depth::DepthExplainer>());         // 13 "dependency-depth"
  e.RegisterExplainer(std::make_shared<explainers::surface::SurfaceExplainer>());     // 14 "exported-surface"
  e.RegisterExplainer(std::make_shared<explainers::complexity::ComplexityExplainer>());  // 15 "complexity-outliers"
  e.RegisterExplainer(std::make_shared<explainers::intentcheck::Explainer>());        // 16 "intent"
  e.RegisterExplainer(std::make_shared<explainers::constraints::Explainer>());      // 17 "constraints"
  e.RegisterExplainer(std::make_shared<explainers::vendoredcandidates::Explainer>()); // 18 "vendored-candidates"
  e.RegisterExplainer(std::make_shared<explainers::importclosure::Explainer>());      // 19 "import-closure"
  e.RegisterExplainer(std::make_shared<metrics::Explainer>());                        // 20 "package-metrics"
  // Listed as "dead-code", which is a different explainer from "dead-methods" in slot 8.
  e.RegisterExplainer(std::make_shared<orphans::Explainer>());                        // 21 "dead-code"
  e.RegisterExplainer(std::make_shared<perf::Explainer>());                           // 22 "performance"

  // The budget is settled here, at registration, so a later change to cfg does not reach the
  // number passed in.
  e.RegisterRenderer(llmcontext::New(ContextTokenBudget(cfg)));  // "llm_context"
}

}  // namespace tarvo::bootstrap
