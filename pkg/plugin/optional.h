// Optional capabilities of extractors and explainers. A plug-in inherits the
// classes it implements beside its core contract, and the engine asks with
// dynamic_cast on the registered pointer, e.g.
//   if (auto* owner = dynamic_cast<plugin::FileOwner*>(extractor)) ...
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/clientspec/spec.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::plugin {

// Detection from the walked names; preferred over Detect whenever the engine
// has a walked name list.
class FileListDetector {
 public:
  virtual ~FileListDetector() = default;
  virtual base::Result<bool> DetectFiles(std::string_view root, const FileList& files) = 0;
};

// The extractor's own input files: their contents key its cache entry, and
// only owned test files reach ExtractTestRefs. An extractor without it has no
// cache key and is re-run every time.
class FileOwner {
 public:
  virtual ~FileOwner() = default;
  virtual bool OwnsFile(std::string_view path) = 0;
};

// The files whose facts the extractor produces, for an extractor that does
// not offer FileOwner (its input is not a cache key); lets the change gate
// attribute those facts when the extractor runs on one side only.
class FactFileOwner {
 public:
  virtual ~FactFileOwner() = default;
  virtual bool OwnsFactFile(std::string_view path) = 0;
};

// A file the extractor does not own whose content still enters its cache
// key (build and configuration files).
class KeyDependent {
 public:
  virtual ~KeyDependent() = default;
  virtual bool AffectsKey(std::string_view path) = 0;
};

// An extractor that reads the repository on its own walk instead of the
// walked files it is given: the digest of everything its Extract would read
// now (the names its walk finds, the bytes of the files it reads) keys its
// cache entry in place of its owned files. Asked only when the extractor is
// detected and a cache is in use; an error leaves it without a key.
class InputKeyed {
 public:
  virtual ~InputKeyed() = default;
  virtual base::Result<std::string> InputDigest(std::string_view root) = 0;
};

// Configuration text mixed into the cache key when non-empty.
class ConfigKeyed {
 public:
  virtual ~ConfigKeyed() = default;
  virtual std::string ConfigKey() = 0;
};

// Produces test_ref facts from test files; files are all walked files.
class TestRefExtractor {
 public:
  virtual ~TestRefExtractor() = default;
  virtual base::Result<FactList> ExtractTestRefs(const base::Context& ctx, std::string_view root,
                                                 const FileList& test_files, const FileList& files) = 0;
};

// An extractor that reads the configured HTTP client specifications. At
// registration, before any run, the engine hands it the normalised
// specifications whose language equals its Name(), in configuration order;
// it keeps them for later runs.
class Consumer {
 public:
  virtual ~Consumer() = default;
  virtual void SetClientSpecs(const clientspec::SpecList& specs) = 0;
};

// An explainer's preparatory pass that writes into the linked store before
// any explainer runs; only for enabled explainers.
class Annotator {
 public:
  virtual ~Annotator() = default;
  virtual base::Status Annotate(const base::Context& ctx, facts::Store& store) = 0;
};

// The repository a snapshot run walked, for an annotator that reads its
// sources. The spans stay valid for the call.
struct WalkedSources {
  std::string_view root;    // the repository's absolute path
  std::string_view repo;    // the label its facts carry
  std::string_view prefix;  // what its facts' paths start with: "label/" in a union, else nothing
  std::span<const std::string> files;  // the walked files kept for extraction, relative to root
  std::span<const std::string> tests;  // the walked test files
};

// Replaces Annotate when the engine has the run's walk at hand.
class SourceAware {
 public:
  virtual ~SourceAware() = default;
  virtual base::Status AnnotateSources(const base::Context& ctx, facts::Store& store,
                                       const WalkedSources& sources) = 0;
};

// The store edits an annotator's analysis decided on, applied afterwards to
// the store it read.
using StoreEdit = std::function<void(facts::Store&)>;

// An annotator whose analysis only reads the store and whose writes are one
// edit made after it: the engine runs the analyses of consecutive such
// annotators at once, then applies their edits one after another in
// registration order. Its analysis must not read what another annotator
// writes, so the store ends as if each had annotated in turn, nor the
// store's graph, which the engine builds meanwhile. Annotate of such an
// annotator is Prepare followed by its edit.
class StagedAnnotator {
 public:
  virtual ~StagedAnnotator() = default;
  // sources: the run's walk for an annotator that is also SourceAware,
  // where AnnotateSources would be called; null otherwise.
  virtual base::Result<StoreEdit> Prepare(const base::Context& ctx, const facts::Store& store,
                                          const WalkedSources* sources) = 0;
};

// What Annotate (or AnnotateSources) of a staged annotator does: its
// analysis, then its edit.
inline base::Status AnnotateInTurn(StagedAnnotator& annotator, const base::Context& ctx, facts::Store& store,
                                   const WalkedSources* sources) {
  auto edit = annotator.Prepare(ctx, store, sources);
  if (!edit.ok()) return edit.error();
  if (*edit) (*edit)(store);
  return {};
}

// An explainer that reads what annotators write: props any of them may set,
// read by name from the configuration (a constraint's or an intent's
// `where`). It runs after every annotator, as an annotator's own Explain
// does. Every other explainer reads only what linking left, so the engine
// runs it beside the annotators' analyses.
class ReadsAnnotations {
 public:
  virtual ~ReadsAnnotations() = default;
};

// An annotator whose Explain reads nothing any annotator writes, its own
// edit included: the engine runs that Explain with the explainers of the
// linked store, beside the analyses, instead of after every edit. Its
// insights are then those an Explain after the edits gives.
class ExplainsLinkedStore {
 public:
  virtual ~ExplainsLinkedStore() = default;
};

// A renderer whose artifacts do not show the snapshot id: the engine renders
// it while the id's hash runs over the facts text. A renderer without it is
// given the snapshot once its id is known.
class RendersWithoutSnapshotID {
 public:
  virtual ~RendersWithoutSnapshotID() = default;
};

// Replaces Explain for an explainer that also needs every non-directory path
// the walk visited.
class WalkAware {
 public:
  virtual ~WalkAware() = default;
  virtual base::Result<InsightList> ExplainFiles(const base::Context& ctx, facts::Store& store,
                                                 const FileList& walked) = 0;
};

}  // namespace tarvo::plugin
