// Calls through generated gRPC stubs as client routes: a text scan.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

#include "internal/extractors/pythonextractor/clients.h"

namespace tarvo::pythonextractor {
namespace {

// One finding of the scan: a stub bound to a variable, or a method call on a
// receiver.
struct grpcEvent {
  size_t off = 0;
  bool isBind = false;
  std::string a;  // the variable, or the receiver
  std::string b;  // the service's short name, or the method
};

// "(var) = [pkg.]Service + Stub(": the variable group takes the last word
// before "=", so self.stub binds stub.
const RE2& grpcPyBindRe() {
  static const RE2 re(R"((\w+)\s*=\s*[\w.]*?(\w+)Stub\s*\()");
  return re;
}

const RE2& grpcPyCallRe() {
  static const RE2 re(R"((\w+)\.(\w+)\s*\()");
  return re;
}

// Every non-overlapping match of re, leftmost first, as events.
void grpcPyScan(const RE2& re, std::string_view src, bool isBind, std::vector<grpcEvent>& out) {
  const re2::StringPiece text(src.data(), src.size());
  std::array<re2::StringPiece, 3> g;
  size_t pos = 0;
  while (pos <= src.size() && re.Match(text, pos, src.size(), RE2::UNANCHORED, g.data(), 3)) {
    size_t start = static_cast<size_t>(g[0].data() - src.data());
    size_t end = start + g[0].size();
    out.push_back(
        grpcEvent{start, isBind, std::string(g[1].data(), g[1].size()), std::string(g[2].data(), g[2].size())});
    pos = end > start ? end : end + 1;
  }
}

}  // namespace

FactVec extractPyGRPCClientFacts(std::string_view src, std::string_view relFile) {
  FactVec out;
  if (src.find("_pb2_grpc") == std::string_view::npos) return out;

  std::vector<grpcEvent> events;
  grpcPyScan(grpcPyBindRe(), src, true, events);
  grpcPyScan(grpcPyCallRe(), src, false, events);
  std::stable_sort(events.begin(), events.end(), [](const grpcEvent& x, const grpcEvent& y) { return x.off < y.off; });

  const std::string dir = pyDirOf(relFile);
  StringMap services;  // variable -> service short name
  std::set<std::pair<std::string, int32_t>> emitted;
  // Events come in offset order, so the line feeds are counted once over the
  // file rather than from its start for every call.
  size_t counted = 0;
  int32_t line = 1;
  for (const grpcEvent& ev : events) {
    if (ev.isBind) {
      services[ev.a] = ev.b;
      continue;
    }
    auto it = services.find(ev.a);
    if (it == services.end() || it->second.empty()) continue;
    line += static_cast<int32_t>(std::count(src.begin() + counted, src.begin() + ev.off, '\n'));
    counted = ev.off;
    std::string path = "/" + it->second + "/" + ev.b;
    if (!emitted.emplace(path, line).second) continue;

    facts::Fact f;
    f.kind = "route";
    f.name = path;
    f.file = std::string(relFile);
    f.line = line;
    base::ValueMap p;
    p.set("role", "client");
    p.set("method", "POST");
    p.set("framework", "grpc");
    p.set("language", "python");
    p.set("source", "python-grpc-client");
    p.set("type", "grpc");
    p.set("rpc_method", ev.b);
    p.set("grpc_service_short", it->second);
    f.props = facts::Props(std::move(p));
    f.AddRelation("declares", dir);
    out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::pythonextractor
