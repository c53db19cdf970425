// The C and C++ extractor's driver: detection, file ownership, the header
// language index and the passes of an extraction in their fixed order (the
// macro pass, the syntax pass, the fold into one list with one module fact
// per directory, then the cross-file steps).
#include "internal/extractors/cppextractor/cpp.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "internal/base/heap.h"
#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/cppmacro.h"
#include "internal/extractors/cppextractor/headerlang.h"
#include "internal/extractors/cppextractor/includes.h"
#include "internal/extractors/cppextractor/merge.h"
#include "internal/extractors/cppextractor/texts.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/extractors/ioclosure/ioclosure.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"
#include "internal/parallel/largest_first.h"
#include "internal/parallel/map_files.h"

namespace tarvo::cppextractor {

namespace {

// The text from the last "." after the last "/", the dot included; "" when
// the last segment has no dot.
std::string_view extensionOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool lowerExtIsOneOf(std::string_view path, std::initializer_list<std::string_view> exts) {
  const std::string ext = lowerAscii(extensionOf(path));
  for (std::string_view e : exts) {
    if (ext == e) return true;
  }
  return false;
}

// A failed read in the syntax pass carries its log line, written when the
// results are folded so that the lines come in file order.
struct cppFileResult {
  FactVec facts;
  std::string readError;
};

}  // namespace

bool isCFile(std::string_view path) { return lowerExtIsOneOf(path, {".c"}); }

bool isUnambiguousCppExt(std::string_view path) {
  if (extensionOf(path) == ".C") return true;
  return lowerExtIsOneOf(path, {".cc", ".cpp", ".cxx", ".c++", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tpp"});
}

bool isHeaderExt(std::string_view path) {
  return lowerExtIsOneOf(path, {".h", ".hh", ".hpp", ".hxx", ".h++", ".inl", ".ipp", ".tpp"});
}

bool isPlainHeader(std::string_view path) { return lowerExtIsOneOf(path, {".h"}); }

headerLangIndex buildHeaderLangIndex(const plugin::FileList& files) {
  nameSet cppDirs;
  for (const std::string& f : files) {
    if (isUnambiguousCppExt(f)) cppDirs.insert(base::path::dir(f));
  }
  headerLangIndex out;
  for (const std::string& f : files) {
    if (!isPlainHeader(f)) continue;
    const std::string d = base::path::dir(f);
    if (out.contains(d)) continue;
    std::string cur = d;
    for (;;) {
      if (cppDirs.contains(cur)) {
        out.emplace(d, "cpp");
        break;
      }
      if (cur == "." || cur == "/") break;
      std::string parent = base::path::dir(cur);
      if (parent == cur) break;
      cur = std::move(parent);
    }
  }
  return out;
}

std::string parsedLanguage(std::string_view path, const headerLangIndex& index) {
  if (isCFile(path)) return "c";
  if (isUnambiguousCppExt(path)) return "cpp";
  if (!isPlainHeader(path)) return "";
  const auto it = index.find(base::path::dir(path));
  return it == index.end() ? "c" : it->second;
}

std::vector<std::string> fileLanguages(std::string_view root, const plugin::FileList& files) {
  const headerLangIndex langIndex = buildHeaderLangIndex(files);
  std::vector<std::string> parsed, langs;
  std::vector<languageClues> clues;
  std::vector<size_t> at;
  for (size_t i = 0; i < files.size(); ++i) {
    std::string lang = parsedLanguage(files[i], langIndex);
    if (lang.empty()) continue;
    auto data = sourceguard::ReadSource(root, files[i]);
    const bool read = data.ok() && sourceguard::Judge(files[i], *data, sourceguard::kCodeLimits) == sourceguard::Verdict::kRead;
    clues.push_back(read ? scanLanguageClues(*data) : languageClues{});
    parsed.push_back(files[i]);
    langs.push_back(std::move(lang));
    at.push_back(i);
  }
  langs = settleLanguages(parsed, std::move(langs), clues, buildHeaderPathIndex(parsed));
  std::vector<std::string> out(files.size());
  for (size_t k = 0; k < at.size(); ++k) out[at[k]] = std::move(langs[k]);
  return out;
}

base::Result<bool> CppExtractor::Detect(std::string_view root) {
  return DetectFiles(root, detectnames::Walk(std::string(root)));
}

base::Result<bool> CppExtractor::DetectFiles(std::string_view /*root*/, const plugin::FileList& files) {
  bool header = false, buildFile = false;
  for (const std::string& f : files) {
    if (detectnames::HasSegment(f, "build") || detectnames::HasSegment(f, "out") ||
        detectnames::HasSegment(f, "cmake-build-debug") || detectnames::HasSegment(f, "cmake-build-release")) {
      continue;
    }
    const size_t slash = f.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(f) : std::string_view(f).substr(slash + 1);
    if (isCFile(name) || isUnambiguousCppExt(name)) return true;
    if (isHeaderExt(name)) header = true;
    if (name == "CMakeLists.txt" || name == "Makefile" || name == "meson.build" || name.ends_with(".vcxproj")) {
      buildFile = true;
    }
  }
  return header && buildFile;
}

bool CppExtractor::OwnsFile(std::string_view path) {
  return isUnambiguousCppExt(path) || isCFile(path) || isPlainHeader(path);
}

base::Result<plugin::FactList> CppExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                     const plugin::FileList& files) {
  const cppTexts& T = cppT();
  const headerLangIndex langIndex = buildHeaderLangIndex(files);
  std::vector<std::string> parsed;
  std::vector<std::string> langs;
  for (const std::string& f : files) {
    std::string lang = parsedLanguage(f, langIndex);
    if (lang.empty()) continue;
    parsed.push_back(f);
    langs.push_back(std::move(lang));
  }
  const headerPathIndex headers = buildHeaderPathIndex(parsed);

  // The macro pass: the definitions of every header, and of every source
  // another file includes, merged in file order so that the file that
  // comes last wins (a name defined differently elsewhere marked
  // ambiguous). A source's own definitions reach no other file; while it
  // is walked they win over these (astWalker::definitionAt). An
  // unreadable file gives none, silently.
  // The same reading gives the clues that settle the language of a header.
  struct macroPassResult {
    std::optional<macroTable> table;
    languageClues clues;
    size_t bytes = 0;
  };
  std::vector<macroPassResult> perFile = parallel::MapFiles(ctx, parsed, [&](const std::string& path) {
    macroPassResult r;
    auto data = sourceguard::ReadSource(root, path);
    // A file the syntax pass leaves out lends no macros either.
    if (!data.ok() || sourceguard::Judge(path, *data, sourceguard::kCodeLimits) != sourceguard::Verdict::kRead) {
      return r;
    }
    r.bytes = data->size();
    r.table.emplace();
    collectMacros(*data, *r.table);
    r.clues = scanLanguageClues(*data);
    return r;
  });
  macroTable macros;
  std::vector<languageClues> clues;
  clues.reserve(perFile.size());
  // The syntax pass starts the files in decreasing size: one file may take
  // as long as hundreds of others (an amalgamated sqlite3.c, a generated
  // table, a large source with errors whose containment parses it several
  // times), and started late it would run on alone after the rest. Results
  // go back to file order, so the order only moves when each file is done.
  std::vector<size_t> sizes(parsed.size());
  for (size_t i = 0; i < sizes.size(); ++i) sizes[i] = perFile[i].bytes;
  const std::vector<size_t> indexes = parallel::CostliestFirst(sizes);
  // The names of the files includes name: a source among them is read
  // into its includer (`#include "tables.c"`).
  nameSet included;
  for (const macroPassResult& r : perFile) {
    for (const includeClue& inc : r.clues.includes) included.insert(base::path::base(inc.text));
  }
  for (size_t i = 0; i < perFile.size(); ++i) {
    macroPassResult& r = perFile[i];
    clues.push_back(std::move(r.clues));
    if (!r.table || !(isHeaderExt(parsed[i]) || included.contains(base::path::base(parsed[i])))) continue;
    for (auto& [name, def] : *r.table) addDefinition(macros, name, std::move(def));
  }
  perFile.clear();
  langs = settleLanguages(parsed, std::move(langs), clues, headers);
  clues.clear();

  // The syntax pass reads every file again: the bytes are not held
  // between the passes.
  // A worker's heap keeps the pages a file's trees took for its own later
  // files, and the allocator backs them with huge pages it never gives back
  // while the thread runs. A large file whose errors the containment reads
  // holds two trees of some fifteen times its bytes at once (an amalgamated
  // sqlite3.c nearly 400 MiB), so after such a file its worker hands the
  // free pages back: otherwise they stay resident beside the pages of every
  // other worker until the pass ends, and the run's peak with them.
  constexpr size_t kHandBackFile = size_t{256} << 10;
  sourceguard::Guard guard("[cpp-extractor]", "cpp:source_files");
  tsutil::SyntaxErrorFiles syntaxErrors;
  std::vector<cppFileResult> results = parallel::MapFiles(ctx, indexes, [&](size_t i) {
    cppFileResult r;
    auto data = guard.Read(root, parsed[i]);
    if (!data.ok() && data.error().is(sourceguard::kErrSkipped)) {
      r.readError = data.error().message();
      return r;
    }
    if (!data.ok()) {
      r.readError = "[cpp-extractor] error reading " + parsed[i] + ": " + data.error().message();
      return r;
    }
    if (auto skip = guard.Check(parsed[i], *data)) {
      r.readError = std::move(*skip);
      return r;
    }
    r.facts = extractFileAST(*data, parsed[i], langs[i], macros, &syntaxErrors);
    if (data->size() >= kHandBackFile) {
      data->clear();
      data->shrink_to_fit();
      base::ReleaseFreeHeap();
    }
    return r;
  });
  syntaxErrors.Log("cpp-extractor");
  {
    std::vector<cppFileResult> inOrder(results.size());
    for (size_t k = 0; k < indexes.size(); ++k) inOrder[indexes[k]] = std::move(results[k]);
    results = std::move(inOrder);
  }

  // The fold: each file's module fact hands its relations to the
  // directory's one module fact.
  FactVec out;
  typeIndex types;
  nameSet knownFuncNames;
  std::map<std::string, std::string> dirLanguage;
  std::map<std::string, facts::RelationList> dirRelations;
  for (size_t i = 0; i < results.size(); ++i) {
    cppFileResult& r = results[i];
    if (!r.readError.empty()) base::log_line(r.readError);
    const std::string dir = base::path::dir(parsed[i]);
    for (facts::Fact& f : r.facts) {
      if (f.kind == T.symbol) {
        const base::Str& kind = f.PropString("symbol_kind");
        std::string last = lastScopeComponent(f.name);
        if (!last.empty() && (kind == "class" || kind == "struct" || kind == "enum")) {
          types.add(last, dir, std::string(f.name));
        } else if (!last.empty() && (kind == "function" || kind == "method")) {
          knownFuncNames.insert(std::move(last));
        }
      }
      if (f.kind == T.module) {
        facts::RelationList& rels = dirRelations[dir];
        for (const facts::Relation& rel : f.Rels()) rels.push_back(rel);
        continue;
      }
      out.push_back(std::move(f));
    }
    std::string& lang = dirLanguage[dir];
    if (langs[i] == "cpp") {
      lang = "cpp";
    } else if (lang.empty()) {
      lang = "c";
    }
  }
  results.clear();
  for (const auto& [dir, lang] : dirLanguage) {
    facts::Fact m;
    m.kind = T.module;
    m.name = dir;
    m.file = m.name;
    m.SetProp(T.language, base::Str(lang));
    if (auto it = dirRelations.find(dir); it != dirRelations.end()) {
      for (const facts::Relation& rel : it->second) m.AddRelation(rel.kind, rel.target);
    }
    out.push_back(std::move(m));
  }

  // The order is fixed: the candidates become calls, every call is
  // resolved from the file it is written in, then the symbols are merged,
  // I/O propagation follows the rewritten targets, and the includes are
  // rewritten last.
  resolveFuncPtrRefs(out, knownFuncNames);
  // The four indexes read the facts and nothing of each other: they are
  // built at once.
  functionIndexes funcs;
  includeVisibility visibility;
  internalLinkage linkage;
  declaredNames names;
  parallel::ForEachTask(4, [&](size_t task) {
    if (task == 0) funcs = indexFunctionNames(out);
    if (task == 3) names = declaredNamesOf(out);
    if (task == 1) visibility = buildIncludeVisibility(out, headers);
    if (task == 2) {
      linkage = indexInternalLinkage(
          out, [&](std::string_view file) { return isHeaderExt(file) || included.contains(base::path::base(file)); });
    }
  });
  const resolutionStats stats = canonicalizeTargets(out, types, funcs, visibility, linkage, names);
  base::log_line(resolutionStatsLine(stats));
  // The indexes' names are their own copies: they are freed beside the
  // merge, which reads none of them.
  parallel::ForEachTask(2, [&](size_t task) {
    if (task == 0) out = dedupeSymbols(std::move(out));
    if (task == 1) {
      funcs = {};
      names = {};
    }
  });
  ioclosure::PropagateWith(out, nullptr, {});
  plugin::FactList facts = resolveIncludeDependencies(std::move(out), headers);
  if (auto skipped = guard.CoverageFact(root)) {
    // Before the modules, which end the list.
    auto modules = std::find_if(facts.begin(), facts.end(), [&T](const facts::Fact& f) { return f.kind == T.module; });
    facts.insert(modules, std::move(*skipped));
  }
  return facts;
}

}  // namespace tarvo::cppextractor
