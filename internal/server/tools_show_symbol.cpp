#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "internal/base/format.h"
#include "internal/facts/graph.h"
#include "internal/factpath/factpath.h"
#include "internal/server/results.h"
#include "internal/server/server.h"
#include "internal/server/tools_query.h"

namespace tarvo::server {
namespace {

using facts::Fact;

constexpr int64_t kDefaultWindow = 60;
constexpr size_t kMaxSections = 5;

// The fact's property when it holds text (an empty text included).
const base::Str* StringProp(const Fact& f, std::string_view key) {
  const facts::Value* v = f.Prop(key);
  return v != nullptr ? v->as_string() : nullptr;
}

// " (type, status)" with the parts that are set; nothing when neither is.
std::string PageMeta(const facts::GoverningPage& page) {
  std::vector<std::string_view> parts;
  if (!page.type.empty()) parts.push_back(page.type);
  if (!page.status.empty()) parts.push_back(page.status);
  if (parts.empty()) return "";
  return fmt::format(" ({})", fmt::join(parts, ", "));
}

// The source of a fact's file, read only when the file stays inside the
// repository it belongs to: the labelled repository of a union, else the
// served repository. A file that is absolute, climbs out with "..", or leads
// out through a symbolic link is refused like a missing one.
base::Result<std::string> ReadFactSource(const engine::SnapshotBundle& bundle, const Fact& f) {
  std::string_view file = f.file;
  if (!f.repo.empty() && bundle.repo_paths) {
    const auto it = bundle.repo_paths->find(f.repo.str());
    if (it != bundle.repo_paths->end()) {
      const std::string prefix = it->first + "/";
      if (file.starts_with(prefix)) file.remove_prefix(prefix.size());
      return factpath::ReadInRoot(it->second, file);
    }
  }
  const std::string root = bundle.snapshot ? bundle.snapshot->meta.repo_path : std::string();
  return factpath::ReadInRoot(root, file);
}

std::string Section(const engine::SnapshotBundle& bundle, const facts::Graph* graph, const Fact& f,
                    int64_t window) {
  // Names reach the answer through the printable form, so none carries a
  // control character or starts a line of its own; the source window below
  // is the file's own text.
  std::string out = fmt::format("### {}\n", base::printable_text(f.name));
  out += fmt::format("File: {}  Line: {}\n", base::printable_text(f.file), f.line);
  if (const base::Str* sig = StringProp(f, "signature")) {
    out += fmt::format("Signature:\n```\n{}\n```\n", base::printable_text(*sig, true));
  }
  if (const base::Str* ios = StringProp(f, "ios_component")) {
    out += fmt::format("iOS Component: {}\n", base::printable_text(*ios));
  }
  if (graph != nullptr) {
    const std::vector<facts::GoverningPage> pages = graph->GoverningIntentForFile(f.repo, f.file);
    if (!pages.empty()) {
      out += "Governed by: ";
      for (size_t i = 0; i < pages.size(); ++i) {
        if (i > 0) out += "; ";
        out += base::printable_text(pages[i].page);
        out += base::printable_text(PageMeta(pages[i]));
      }
      out += "\n";
    }
  }
  out += "\n";

  const base::Result<std::string> source = ReadFactSource(bundle, f);
  if (!source.ok()) {
    out += fmt::format("_Could not read source: {}_\n", base::printable_line(source.error().message()));
    return out;
  }
  const base::Str* lang = StringProp(f, "language");
  out += "```";
  out += (lang != nullptr && !lang->empty()) ? base::printable_text(*lang) : std::string("go");
  out += "\n";
  out += SourceWindow(*source, f.line, window);
  out += "\n```\n";
  return out;
}

mcp::ToolResult ShowSymbol(Server& s, const mcp::Arguments& args) {
  // One bundle for the whole call: its store, its graph and its repositories.
  const auto bundle = s.Eng() ? s.Eng()->Current() : nullptr;
  if (!bundle || !bundle->snapshot) return NoSnapshotResult();
  const facts::Store* store = bundle->store.get();
  if (store == nullptr || store->Count() == 0) {
    return mcp::ErrorResult("No facts available. Run generate_snapshot first.");
  }
  const std::string name = args.string("name");
  if (name.empty()) return mcp::ErrorResult("name is required");

  std::vector<Fact> matches;
  for (Fact& f : store->LookupByExactName(name)) {
    if (f.kind == "symbol") matches.push_back(std::move(f));
  }
  if (matches.empty()) matches = s.FactsNamedLike(*store, "symbol", name);
  if (matches.empty()) return mcp::ErrorResult(fmt::format("No symbols matching {}", base::quote(name)));
  if (matches.size() > kMaxSections) matches.resize(kMaxSections);

  int64_t window = args.integer("context_lines");
  if (window < 1) window = kDefaultWindow;
  const std::shared_ptr<const facts::Graph> graph = store->GetGraph();

  std::string out;
  for (size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) out += "\n---\n\n";
    out += Section(*bundle, graph.get(), matches[i], window);
  }
  return mcp::TextResult(std::move(out));
}

}  // namespace

std::string SourceWindow(std::string_view text, int64_t line, int64_t size) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  // Bounded so that the arithmetic below cannot overflow for any request.
  size = std::clamp<int64_t>(size, 0, int64_t{1} << 40);
  line = std::clamp<int64_t>(line, 0, int64_t{1} << 40);
  const int64_t first = std::max<int64_t>(1, line - size / 4);
  const int64_t last = std::min<int64_t>(static_cast<int64_t>(lines.size()), line + size - size / 4);
  std::string out;
  for (int64_t n = first; n <= last; ++n) {
    out += fmt::format("{:4d}\u2502 {}\n", n, lines[static_cast<size_t>(n - 1)]);
  }
  return out;
}

mcp::Tool ShowSymbolTool(Server& s) {
  return mcp::Tool{
      "show_symbol",
      "Source code of a named symbol: an exact name match if there is one, otherwise up to 5 substring matches. "
      "Works in multi-repo snapshots too.",
      {
          {"name", mcp::ArgType::String, true, "Symbol name, exact or substring."},
          {"context_lines", mcp::ArgType::Integer, false,
           "Source lines to show around the declaration. Default 60: about 15 before, 45 after."},
      },
      [&s](const mcp::CallContext&, const mcp::Arguments& args) { return ShowSymbol(s, args); },
  };
}

}  // namespace tarvo::server
