#include "internal/extractors/tsextractor/grpcweb.h"

#include <utility>

#include "internal/extractors/tsextractor/route_patterns.h"
#include "internal/extractors/tsextractor/text_match.h"
#include "internal/parallel/map_files.h"

namespace tarvo::tsextractor::routes {
namespace {

struct GrpcWebPatterns {
  RE2 serviceComment{patterns::protobufServiceCommentPattern, textOptions()};
  RE2 rpcComment{patterns::protobufRpcCommentPattern, textOptions()};
  RE2 serviceType{patterns::serviceTypePattern, textOptions()};
  RE2 methodName{patterns::methodNamePattern, textOptions()};
  RE2 typeName{patterns::typeNamePattern, textOptions()};
  RE2 exportClass{patterns::exportClassPattern, textOptions()};
  RE2 exportConst{patterns::exportConstPattern, textOptions()};
  RE2 methodPath{patterns::methodPathPattern, textOptions()};
  RE2 stubNew{patterns::stubNewPattern, textOptions()};
  RE2 stubTyped{patterns::stubTypedPattern, textOptions()};
  RE2 createClient{patterns::createClientPattern, textOptions()};
  RE2 memberCall{patterns::memberCallPattern, textOptions()};
  RE2 inlineNewCall{patterns::inlineNewCallPattern, textOptions()};
};

const GrpcWebPatterns& grpcWebPatterns() {
  static const GrpcWebPatterns c;
  return c;
}

// Group `group` of the first match in text, when there is one.
std::optional<std::string_view> firstMatchGroup(const RE2& re, std::string_view text, int group) {
  std::optional<std::string_view> found;
  re2::StringPiece groups[ReMatch::kMaxGroups];
  if (re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, groups, group + 1)) {
    found = std::string_view(groups[group].data(), groups[group].size());
  }
  return found;
}

std::string lastSegment(std::string_view fq) {
  size_t dot = fq.rfind('.');
  return std::string(dot == std::string_view::npos ? fq : fq.substr(dot + 1));
}

void bindName(std::map<std::string, grpcService, std::less<>>& names, std::set<std::string, std::less<>>& ambiguous,
              const std::string& name, const grpcService& service) {
  if (name.empty() || ambiguous.contains(name)) return;
  auto it = names.find(name);
  if (it != names.end() && it->second.fq != service.fq) {
    names.erase(it);
    ambiguous.insert(name);
    return;
  }
  names[name] = service;
}

}  // namespace

bool looksLikeGRPCStub(std::string_view text) {
  for (std::string_view marker : {"@generated from protobuf", "new ServiceType(", "@protobuf-ts", "MethodDescriptor(",
                                  ".rpcCall(", "_grpc_web_pb", "grpc-web"}) {
    if (text.find(marker) != std::string_view::npos) return true;
  }
  return text.find("typeName:") != std::string_view::npos && text.find("MethodKind") != std::string_view::npos;
}

std::string serviceFQN(std::string_view text) {
  const GrpcWebPatterns& re = grpcWebPatterns();
  for (const RE2* p : {&re.serviceComment, &re.serviceType, &re.typeName, &re.methodPath}) {
    if (std::optional<std::string_view> fq = firstMatchGroup(*p, text, 1)) return std::string(*fq);
  }
  return "";
}

std::vector<std::string> protoMethods(std::string_view text) {
  const GrpcWebPatterns& re = grpcWebPatterns();
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  auto collect = [&](const RE2& p, std::string_view in, int group) {
    forEachMatch(p, in, [&](const ReMatch& m) {
      if (seen.insert(std::string(m.group(group))).second) out.emplace_back(m.group(group));
    });
  };
  collect(re.rpcComment, text, 1);
  if (out.empty()) {
    if (std::optional<std::string_view> list = firstMatchGroup(re.serviceType, text, 2)) {
      collect(re.methodName, *list, 1);
    }
  }
  if (out.empty()) collect(re.methodName, text, 1);
  if (out.empty()) collect(re.methodPath, text, 2);
  return out;
}

std::shared_ptr<const grpcStubIndex> buildGRPCStubIndex(
    const std::vector<std::string>& ts_files, const std::map<std::string, std::string, std::less<>>& contents) {
  const GrpcWebPatterns& re = grpcWebPatterns();
  // The marker search runs on all cores; the few stubs are indexed in file
  // order.
  struct stubText {
    const std::string* text = nullptr;
  };
  const std::vector<stubText> stubs = parallel::MapFiles(base::Context(), ts_files, [&](const std::string& file) {
    auto it = contents.find(file);
    return it != contents.end() && looksLikeGRPCStub(it->second) ? stubText{&it->second} : stubText{};
  });
  auto index = std::make_shared<grpcStubIndex>();
  for (const stubText& stub : stubs) {
    if (stub.text == nullptr) continue;
    const std::string_view text = *stub.text;
    grpcService service;
    service.fq = serviceFQN(text);
    if (service.fq.empty()) continue;
    std::vector<std::string> rpcs = protoMethods(text);
    if (rpcs.empty()) continue;
    for (const std::string& rpc : rpcs) {
      std::string spelled = rpc;
      if (spelled[0] >= 'A' && spelled[0] <= 'Z') spelled[0] = static_cast<char>(spelled[0] - 'A' + 'a');
      service.methods[spelled] = rpc;
    }
    forEachMatch(re.exportClass, text, [&](const ReMatch& m) {
      if (m.group(1).ends_with("Client"))
        bindName(index->by_class, index->ambiguous_class, std::string(m.group(1)), service);
    });
    bindName(index->by_class, index->ambiguous_class, lastSegment(service.fq) + "Client", service);
    forEachMatch(re.exportConst, text, [&](const ReMatch& m) {
      bindName(index->by_service, index->ambiguous_service, std::string(m.group(1)), service);
    });
    bindName(index->by_service, index->ambiguous_service, lastSegment(service.fq), service);
  }
  if (index->empty()) return nullptr;
  return index;
}

FactList extractGRPCClientFacts(std::string_view src, std::string_view file, const grpcStubIndex* stubs) {
  FactList out;
  if (stubs == nullptr || stubs->empty()) return out;
  const GrpcWebPatterns& re = grpcWebPatterns();

  std::map<std::string, const grpcService*, std::less<>> vars;
  auto bindClass = [&](const ReMatch& m) {
    if (auto it = stubs->by_class.find(m.group(2)); it != stubs->by_class.end())
      vars[std::string(m.group(1))] = &it->second;
  };
  const bool news = containsAny(src, {"new"});
  const bool clients = containsAny(src, {"Client"});
  if (news) forEachMatch(re.stubNew, src, bindClass);
  if (clients) forEachMatch(re.stubTyped, src, bindClass);
  if (clients)
    forEachMatch(re.createClient, src, [&](const ReMatch& m) {
      if (auto it = stubs->by_service.find(m.group(2)); it != stubs->by_service.end()) {
        vars[std::string(m.group(1))] = &it->second;
      }
    });

  const LineIndex lines(src);
  std::set<std::pair<std::string, int>> seen;
  auto emit = [&](const grpcService& service, std::string_view method, size_t anchor) {
    auto rpc = service.methods.find(method);
    if (rpc == service.methods.end()) return;
    std::string name = "/" + service.fq + "/" + rpc->second;
    const int line = lines.lineAt(anchor);
    if (!seen.emplace(name, line).second) return;
    facts::Fact f = newRouteFact(name, file, line);
    f.SetProp("role", "client");
    f.SetProp("method", "POST");
    f.SetProp("framework", "grpc");
    f.SetProp("language", "typescript");
    f.SetProp("source", "ts-grpc-client");
    f.SetProp("type", "grpc");
    f.SetProp("rpc_service", service.fq);
    f.SetProp("rpc_method", rpc->second);
    out.push_back(std::move(f));
  };
  if (!vars.empty()) {
    forEachMatch(re.memberCall, src, [&](const ReMatch& m) {
      if (auto it = vars.find(m.group(1)); it != vars.end()) emit(*it->second, m.group(2), m.start(0));
    });
  }
  if (news)
    forEachMatch(re.inlineNewCall, src, [&](const ReMatch& m) {
      if (auto it = stubs->by_class.find(m.group(1)); it != stubs->by_class.end())
        emit(it->second, m.group(2), m.start(0));
    });
  return out;
}

}  // namespace tarvo::tsextractor::routes
