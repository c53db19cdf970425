// For tests: the control surface of the stand-in index library.
//
// The stand-in serves a scripted graph. The script is a JSON object:
//   "documents":   [{"id": 1, "uri": "file:///abs/app/a.rb"}, ...] in the
//                  order the library lists them;
//   "declarations": [{"id": 10, "kind": 0, "name": "A",
//                     "ancestors": [10, 11]}]  (no "ancestors": no iterator);
//   "definitions": [{"id": 100, "kind": 0, "declaration": 10, "doc": 1,
//                    "at": [start line, start column, end line, end column]}]
//                  (0-based as the library counts; no "at": no location);
//   "constant_references": [{"id": 500, "doc": 1, "at": [...], "name": "A",
//                            "resolves": 10}]  (no "resolves": unresolved;
//                            no "doc": no document, then "uri" names it);
//   "method_references": [{"id": 600, "doc": 1, "at": [...],
//                          "name": "run", "receiver": 10}];
//   "diagnostics": n, "index_errors": n.
// A location takes its document's URI unless it has a "uri" of its own.
// Documents and references are served only once the graph was indexed,
// resolutions only once it was resolved. "{root}" in a fixture file is
// replaced by the workspace root (ScriptFile). A process that cannot call
// the stand-in (tarvo run by an end-to-end test) names the fixture in
// RUBYDEX_STANDIN_GRAPH and the root in RUBYDEX_STANDIN_ROOT instead.
//
// The library is opened with the flags the binding uses, so the handle,
// and with it the stand-in's counters, is the binding's own.
#pragma once

#include <dlfcn.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace tarvo::rubydex::testing {

// The stand-in's file and its two variants, built beside the tests.
inline const char* StandinPath() { return RUBYDEX_STANDIN; }
inline const char* StandinWithoutFreeU64Path() { return RUBYDEX_STANDIN_NO_FREE_U64; }
inline const char* StandinWithoutTwoPath() { return RUBYDEX_STANDIN_NO_TWO; }

class Standin {
 public:
  explicit Standin(const std::string& path = StandinPath()) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(::dlerror());
    Reset();
  }

  // Scripts the graphs made from now on; throws on a text the stand-in
  // cannot read.
  void Script(const std::string& json) const {
    const char* why = fn<const char* (*)(const char*)>("standin_use_graph")(json.c_str());
    if (why != nullptr) throw std::runtime_error(why);
  }
  // Scripts the fixture file with "{root}" replaced by root.
  void ScriptFile(const std::string& path, const std::string& root) const {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    for (size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at + root.size())) {
      text.replace(at, 6, root);
    }
    Script(text);
  }

  // Blocks the stand-in handed out and that were not released since.
  long Live() const { return fn<long (*)()>("standin_live_allocations")(); }
  // Releases of blocks the stand-in did not hand out, or released twice.
  long BadFrees() const { return fn<long (*)()>("standin_bad_frees")(); }
  // How often the named C function was called since the last Reset.
  long Calls(const char* function) const { return fn<long (*)(const char*)>("standin_calls")(function); }
  // The paths the last indexing was given, one a line.
  std::string Indexed() const { return fn<const char* (*)()>("standin_indexed")(); }
  void Reset() const { fn<void (*)()>("standin_reset")(); }

 private:
  template <class F>
  F fn(const char* name) const {
    void* sym = ::dlsym(handle_, name);
    if (sym == nullptr) throw std::runtime_error(std::string("stand-in lacks ") + name);
    return reinterpret_cast<F>(sym);
  }

  void* handle_;
};

}  // namespace tarvo::rubydex::testing
