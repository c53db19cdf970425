/*
 * Turns .proto text into facts by pattern matching rather than a full parse. Extract reads each
 * .proto file, scanProto blanks its comments and collects package, imports, services and messages,
 * and factsForProtoFile turns that scan into dependency, symbol and route facts. Comments have to
 * be blanked before matching, because the patterns cannot tell a commented-out declaration from a
 * live one. Blanking keeps every byte offset, so a match position converts straight to a line
 * number in the source file.
 */
#include "internal/extractors/grpcextractor/grpc.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <utility>

#include "internal/base/log.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/factpath/factpath.h"

namespace tarvo::grpcextractor {
namespace {

// Compiled once for the life of the process; read-only afterwards.
struct protoPatterns {
  RE2 package{R"((?m)^\s*package\s+([A-Za-z_][A-Za-z0-9_.]*)\s*;)"};
  RE2 import{R"re((?m)^\s*import\s+(?:public\s+|weak\s+)?"([^"]+)"\s*;)re"};
  RE2 service{R"(\bservice\s+([A-Za-z_][A-Za-z0-9_]*)\s*\{)"};
  // Groups 2 and 3 are the optional "stream" words of the request and the response. The pattern
  // stops at the response's closing parenthesis, so an rpc ending in ";" and one with an option
  // block both match.
  RE2 rpc{
      R"(\brpc\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(\s*(stream\s+)?[.A-Za-z_][.A-Za-z0-9_]*\s*\)\s+returns\s*\(\s*(stream\s+)?[.A-Za-z_][.A-Za-z0-9_]*\s*\))"};
  RE2 message{R"(\b(message|enum)\s+([A-Za-z_][A-Za-z0-9_]*)\s*\{)"};
};

const protoPatterns& protoRe() {
  static const protoPatterns p;
  return p;
}

// Line numbers by binary search over the newline offsets, so a file with
// many declarations is not rescanned from the start for each one.
class protoLines {
 public:
  // Offsets are pushed in ascending order, which the binary search in at() relies on.
  explicit protoLines(std::string_view text) : size_(text.size()) {
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') newlines_.push_back(i);
    }
  }
  int at(size_t offset) const {
    offset = std::min(offset, size_);
    return 1 + static_cast<int>(std::lower_bound(newlines_.begin(), newlines_.end(), offset) - newlines_.begin());
  }

 private:
  size_t size_;
  std::vector<size_t> newlines_;
};

// `part` must point into the buffer of `whole`, since this is plain pointer subtraction. An
// optional group that did not take part in the match has null data and must not be passed.
size_t protoOffset(std::string_view whole, const re2::StringPiece& part) {
  return static_cast<size_t>(part.data() - whole.data());
}

// The end of the quoted string opened at `open` (just past its closing
// quote; the text's end when it never closes or a line ends first, as
// protoc ends it). A backslash escapes the byte after it.
size_t protoStringEnd(std::string_view text, size_t open) {
  const char quote = text[open];
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped byte, so \" does not close the string. A backslash as the last byte
      // pushes i past the end, and the text's size is returned.
      ++i;
    } else if (text[i] == quote) {
      return i + 1;
    } else if (text[i] == '\n') {
      // The newline itself is left outside the string, so the caller resumes on it.
      return i;
    }
  }
  return text.size();
}

std::vector<protoService> protoServicesWith(std::string_view text, const protoLines& lines) {
  std::vector<protoService> out;
  const protoPatterns& re = protoRe();
  // Matches in order over the whole text; the body scan does not move the
  // search on, so a service written inside another's body is still found.
  size_t pos = 0;
  while (pos <= text.size()) {
    re2::StringPiece groups[2];
    if (!re.service.Match(text, pos, text.size(), RE2::UNANCHORED, groups, 2)) break;
    const re2::StringPiece& whole = groups[0];
    const re2::StringPiece& name = groups[1];
    const size_t start = protoOffset(text, whole);
    const size_t open_end = start + whole.size();  // just after "{"
    // The match already consumed the opening brace, so the body starts at depth 1 and ends at the
    // "}" met at that depth. An rpc with an option block takes it to 2 and back to 1 without
    // ending the service.
    int depth = 1;
    // Stands when the closing brace is missing: the body then runs to the end of the text.
    size_t body_end = text.size();
    for (size_t i = open_end; i < text.size(); ++i) {
      if (text[i] == '"' || text[i] == '\'') {
        // The loop's ++i makes up for the -1, so scanning resumes right after the string and
        // braces inside quotes are not counted.
        i = protoStringEnd(text, i) - 1;
      } else if (text[i] == '{') {
        ++depth;
      } else if (text[i] == '}') {
        if (depth == 1) {
          body_end = i;
          break;
        }
        --depth;
      }
    }
    protoService svc;
    svc.name = std::string(name.data(), name.size());
    svc.line = lines.at(start);
    size_t rpos = open_end;
    while (rpos <= body_end) {
      re2::StringPiece rg[4];
      // Passing body_end as the limit keeps rpcs of later services out of this one.
      if (!re.rpc.Match(text, rpos, body_end, RE2::UNANCHORED, rg, 4)) break;
      protoRPC rpc;
      rpc.name = std::string(rg[1].data(), rg[1].size());
      rpc.line = lines.at(protoOffset(text, rg[0]));
      // RE2 gives an unmatched optional group a null data pointer, so this tests whether "stream"
      // was written.
      rpc.clientStream = rg[2].data() != nullptr;
      rpc.serverStream = rg[3].data() != nullptr;
      svc.rpcs.push_back(std::move(rpc));
      const size_t next = protoOffset(text, rg[0]) + rg[0].size();
      rpos = next > rpos ? next : rpos + 1;
    }
    out.push_back(std::move(svc));
    pos = open_end;
  }
  return out;
}

std::vector<protoMessage> protoMessagesWith(std::string_view text, const protoLines& lines) {
  std::vector<protoMessage> out;
  const protoPatterns& re = protoRe();
  size_t pos = 0;
  while (pos <= text.size()) {
    re2::StringPiece g[3];
    if (!re.message.Match(text, pos, text.size(), RE2::UNANCHORED, g, 3)) break;
    const size_t start = protoOffset(text, g[0]);
    out.push_back(protoMessage{std::string(g[2].data(), g[2].size()), lines.at(start), std::string(g[1].data(), g[1].size())});
    // Resumes just after the "{", so nested types are found too. `message A { enum B {` yields
    // both A and B, each under its own name without the enclosing one.
    pos = start + g[0].size();
  }
  return out;
}

facts::Fact protoFact(std::string_view kind, std::string name, std::string_view file, int line) {
  facts::Fact f;
  f.kind = kind;
  f.name = std::move(name);
  f.file = file;
  f.line = line;
  return f;
}

// Prefix test on the import path: "google/protobuf/any.proto" is external, "shop/order.proto" is
// not.
bool protoExternalImport(std::string_view path) {
  return path.starts_with("google/protobuf/") || path.starts_with("google/api/") || path.starts_with("grpc/");
}

}  // namespace

// Compares whole directory names, so "build" is skipped and "builds" is not.
bool grpcSkippedDir(std::string_view name) {
  static const std::set<std::string_view, std::less<>> kSkipped = {
      ".git", "dist", ".next", "build", ".tarvo", "vendor", "testdata", "node_modules"};
  return kSkipped.contains(name);
}

// Overwrites comment bytes with spaces but keeps newlines, so length and line structure stay the
// same and offsets hold for both texts.
std::string blankComments(std::string_view text) {
  std::string out(text);
  size_t i = 0;
  while (i < out.size()) {
    const char c = out[i];
    if (c == '"' || c == '\'') {
      i = protoStringEnd(out, i);
      continue;
    }
    if (c != '/' || i + 1 >= out.size() || (out[i + 1] != '/' && out[i + 1] != '*')) {
      ++i;
      continue;
    }
    // Default for a block comment that never closes: everything to the end is blanked.
    size_t end = out.size();
    if (out[i + 1] == '/') {
      // find returns npos when the last line has no newline; min turns that into the text's size.
      end = std::min(out.size(), out.find('\n', i));
    } else if (const size_t close = out.find("*/", i + 2); close != std::string::npos) {
      end = close + 2;
    }
    for (size_t k = i; k < end; ++k) {
      if (out[k] != '\n') out[k] = ' ';
    }
    i = end;
  }
  return out;
}

// Gives the same answer as protoLines::at, but counts from the start of the text on each call.
int lineAt(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

std::vector<protoService> scanServices(std::string_view stripped) {
  // The temporary index lives until the call returns, and the results hold copied strings and line
  // numbers, so nothing refers back to it.
  return protoServicesWith(stripped, protoLines(stripped));
}

std::vector<protoMessage> scanMessages(std::string_view stripped) {
  return protoMessagesWith(stripped, protoLines(stripped));
}

protoScan scanProto(std::string_view content) {
  const std::string text = blankComments(content);
  const protoPatterns& re = protoRe();
  protoScan scan;
  re2::StringPiece g[2];
  // Takes the first package statement; without one, the package stays empty.
  if (re.package.Match(text, 0, text.size(), RE2::UNANCHORED, g, 2)) scan.package = std::string(g[1].data(), g[1].size());
  // Searched from offsets in the whole text, so "^" still means the start
  // of a line and a second import on the same line is not one.
  size_t pos = 0;
  while (pos < text.size() && re.import.Match(text, pos, text.size(), RE2::UNANCHORED, g, 2)) {
    scan.imports.emplace_back(g[1].data(), g[1].size());
    pos = protoOffset(text, g[0]) + g[0].size();
  }
  // One index serves both scans, so the newlines are collected once.
  const protoLines lines(text);
  scan.services = protoServicesWith(text, lines);
  scan.messages = protoMessagesWith(text, lines);
  return scan;
}

std::string_view streamingOf(const protoRPC& rpc) {
  // Tested first, because either single-flag test below would also accept a call that streams both
  // ways.
  if (rpc.clientStream && rpc.serverStream) return "bidi";
  if (rpc.clientStream) return "client";
  if (rpc.serverStream) return "server";
  return "none";
}

// Symbols are named by directory, routes by proto package. With dir "api", package "shop.v1",
// service Cart and rpc Add, the method symbol is "api.Cart.Add" and the route "/shop.v1.Cart/Add".
plugin::FactList factsForProtoFile(std::string_view file, std::string_view dir, std::string_view package,
                                   const std::vector<protoService>& services,
                                   const std::vector<protoMessage>& messages,
                                   const std::vector<std::string>& imports) {
  plugin::FactList out;
  const std::string prefix = std::string(dir) + ".";
  for (const std::string& imp : imports) {
    facts::Fact f = protoFact("dependency", imp, file, 0);
    f.SetProp("language", "grpc");
    f.SetProp("external", protoExternalImport(imp));
    // The target is the importing file's directory, not the imported file.
    f.AddRelation("imports", dir);
    out.push_back(std::move(f));
  }
  for (const protoMessage& m : messages) {
    facts::Fact f = protoFact("symbol", prefix + m.name, file, m.line);
    f.SetProp("symbol_kind", m.kind == "enum" ? "enum" : "struct");
    f.SetProp("language", "grpc");
    f.SetProp("exported", true);
    f.AddRelation("declares", dir);
    out.push_back(std::move(f));
  }
  for (const protoService& svc : services) {
    // Without a package the bare service name is used, which avoids a leading dot.
    const std::string qualified = package.empty() ? svc.name : std::string(package) + "." + svc.name;
    const std::string svc_name = prefix + svc.name;
    facts::Fact s = protoFact("symbol", svc_name, file, svc.line);
    s.SetProp("symbol_kind", "interface");
    s.SetProp("language", "grpc");
    s.SetProp("framework", "grpc");
    s.SetProp("exported", true);
    s.SetProp("rpc_service", qualified);
    s.AddRelation("declares", dir);
    out.push_back(std::move(s));
    for (const protoRPC& rpc : svc.rpcs) {
      const std::string_view streaming = streamingOf(rpc);
      facts::Fact m = protoFact("symbol", svc_name + "." + rpc.name, file, rpc.line);
      m.SetProp("symbol_kind", "method");
      m.SetProp("language", "grpc");
      m.SetProp("framework", "grpc");
      m.SetProp("exported", true);
      m.SetProp("streaming", streaming);
      m.AddRelation("declares", dir);
      m.AddRelation("has_method", svc_name);
      out.push_back(std::move(m));

      // Each rpc yields a second fact, the route. gRPC sends calls as HTTP/2 POST requests to
      // /service/method, hence the name's shape and the "POST" below.
      facts::Fact r = protoFact("route", "/" + qualified + "/" + rpc.name, file, rpc.line);
      r.SetProp("method", "POST");
      r.SetProp("role", "server");
      r.SetProp("framework", "grpc");
      r.SetProp("language", "grpc");
      r.SetProp("source", "grpc-proto");
      r.SetProp("type", "grpc");
      r.SetProp("rpc_service", qualified);
      r.SetProp("rpc_method", rpc.name);
      r.SetProp("streaming", streaming);
      r.AddRelation("declares", dir);
      out.push_back(std::move(r));
    }
  }
  return out;
}

base::Result<bool> GRPCExtractor::Detect(std::string_view root) {
  const std::vector<std::string> files = detectnames::WalkSkipping(
      std::string(root), [](std::string_view name, std::string_view) { return grpcSkippedDir(name); });
  return std::any_of(files.begin(), files.end(),
                     [](const std::string& f) { return detectnames::Base(f).ends_with(".proto"); });
}

bool GRPCExtractor::OwnsFile(std::string_view path) { return path.ends_with(".proto"); }

base::Result<plugin::FactList> GRPCExtractor::Extract(const base::Context& ctx, std::string_view root,
                                                      const plugin::FileList& files) {
  plugin::FactList out;
  std::set<std::string, std::less<>> with_module;
  for (const std::string& rel : files) {
    // Checked once per file, so a cancelled run stops before the next read.
    if (ctx.cancelled()) return *ctx.err();  // the engine drops the facts so far
    if (!rel.ends_with(".proto")) continue;
    // A file over the document bound is refused before it is read, and
    // logged like any other unreadable file.
    auto content = factpath::ReadInRootAtMost(root, rel, detectnames::kMaxDocumentBytes);
    if (!content.ok()) {
      // A failed read costs only that file; the loop carries on with the rest.
      base::logf("[grpc-extractor] error reading {}: {}", rel, content.error());
      continue;
    }
    const protoScan scan = scanProto(*content);
    const std::string dir = factpath::Dir(rel);
    // insert reports true only the first time a directory is seen, giving one module fact per
    // directory. This comes after the read, so an unreadable file does not claim the directory,
    // and the first file read supplies the package.
    if (with_module.insert(dir).second) {
      facts::Fact m = protoFact("module", dir, dir, 0);
      m.SetProp("language", "grpc");
      m.SetProp("package", scan.package);
      out.push_back(std::move(m));
    }
    // The range-for keeps the returned list alive for the whole loop, so its facts can be moved
    // out.
    for (facts::Fact& f : factsForProtoFile(rel, dir, scan.package, scan.services, scan.messages, scan.imports)) {
      out.push_back(std::move(f));
    }
  }
  return out;
}

}  // namespace tarvo::grpcextractor
