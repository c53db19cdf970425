// Calls through generated gRPC and Connect client stubs as client routes.
//
// The generated code of the repository is indexed first: every full method
// name ("/pkg.Service/Method") written in a file that imports gRPC-Go or
// Connect, grouped under the client type the generators name after the
// service ("ServiceClient"). A call of a method on a client value (a package
// client variable, a value whose type resolves to a client type, or a client
// built inline by its constructor) then becomes a client route named by the
// method's full name. Only methods the index lists give facts.
#include <re2/re2.h>

#include <set>
#include <utility>

#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::goextractor {
namespace {

constexpr std::string_view kGrpcGoModule = "google.golang.org/grpc";
constexpr std::string_view kGrpcConnectModule = "connectrpc.com/connect";
constexpr std::string_view kGrpcOldConnectModule = "bufbuild/connect-go";

// Needs a leading slash and exactly two segments, with dots allowed only in the first:
// "/shop.v1.Orders/Get" matches, "/healthz" and "/a/b/c" do not. A plain path such as "/api/users"
// matches too, so buildGoGRPCStubIndex applies this only to files that looksLikeGoGRPCGenerated
// accepts.
const RE2& grpcFullMethodRe() {
  static const RE2 re("^/[A-Za-z_][A-Za-z0-9_.]*/[A-Za-z_][A-Za-z0-9_]*$");
  return re;
}

// The specs of a top-level declaration, whether listed directly or in its
// parenthesised list.
std::vector<TSNode> grpcSpecsOf(TSNode decl, std::string_view spec, std::string_view list) {
  std::vector<TSNode> out;
  for (TSNode c : goNamedChildren(decl)) {
    if (goKind(c) == spec) {
      out.push_back(c);
    } else if (goKind(c) == list) {
      for (TSNode s : goNamedChildren(c)) {
        if (goKind(s) == spec) out.push_back(s);
      }
    }
  }
  return out;
}

// The text after the last occurrence of c (all of text when there is none).
std::string_view grpcAfterLast(std::string_view text, char c) {
  const size_t at = text.rfind(c);
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

// Keeps a method name in either methods or ambiguous, not both. Entering the same full name again
// changes nothing. If "/a.Users/Get" is followed by "/b.Users/Get", both fall under UsersClient,
// so Get leaves methods for ambiguous, and the first test keeps any third entry from bringing it
// back.
void grpcEnter(goGRPCStub& stub, const std::string& method, const std::string& full) {
  if (stub.ambiguous.count(method)) return;
  auto it = stub.methods.find(method);
  if (it == stub.methods.end()) {
    stub.methods.emplace(method, full);
  } else if (it->second != full) {
    stub.methods.erase(it);
    stub.ambiguous.insert(method);
  }
}

// The receiver's type name when it is an identifier, through one pointer
// star; empty for every other form (generic receivers included).
std::string grpcReceiverType(TSNode type, std::string_view src) {
  if (goKind(type) == "pointer_type") {
    std::vector<TSNode> kids = goNamedChildren(type);
    type = kids.size() == 1 ? kids.front() : TSNode{};
  }
  return goKind(type) == "type_identifier" ? std::string(goText(type, src)) : std::string();
}

// The result points into the index itself, so it must not outlive the index; null means no such
// client.
const goGRPCStub* grpcStubFor(const goGRPCStubIndex& stubs, std::string_view client) {
  auto it = stubs.byClient.find(client);
  return it == stubs.byClient.end() ? nullptr : &it->second;
}

// Also false for an ambiguous method, since grpcEnter has taken it out of methods.
bool grpcLists(const goGRPCStubIndex& stubs, std::string_view client, std::string_view method) {
  const goGRPCStub* stub = grpcStubFor(stubs, client);
  return stub != nullptr && stub->methods.find(method) != stub->methods.end();
}

// The service and method props are cut from the full name: "/shop.v1.Orders/Get" gives rpc_service
// "shop.v1.Orders" and rpc_method "Get". The HTTP method is fixed because gRPC sends its calls as
// POST requests.
facts::Fact grpcClientFact(const std::string& full, std::string_view rel, int line, std::string_view pkgDir) {
  facts::Fact f;
  f.kind = "route";
  f.name = full;
  f.file = rel;
  f.line = line;
  f.SetProp("role", "client");
  f.SetProp("method", "POST");
  f.SetProp("framework", "grpc");
  f.SetProp("language", "go");
  f.SetProp("source", "go-grpc-client");
  f.SetProp("type", "grpc");
  f.SetProp("rpc_service", grpcServiceOf(full));
  f.SetProp("rpc_method", std::string(grpcAfterLast(full, '/')));
  f.AddRelation("declares", std::string(pkgDir));
  return f;
}

}  // namespace

// Drops one leading slash, then everything from the last remaining slash: "/shop.v1.Orders/Get"
// gives "shop.v1.Orders". With no second slash, what is left comes back whole, so "/Get" gives
// "Get".
std::string grpcServiceOf(std::string_view fullMethod) {
  if (!fullMethod.empty() && fullMethod.front() == '/') fullMethod.remove_prefix(1);
  const size_t at = fullMethod.rfind('/');
  return std::string(at == std::string_view::npos ? fullMethod : fullMethod.substr(0, at));
}

// Judges by imports alone and stops at the first match, so a handwritten file that imports gRPC
// passes as well.
bool looksLikeGoGRPCGenerated(const goFile& file) {
  for (TSNode decl : goNamedChildren(file.root())) {
    if (goKind(decl) != "import_declaration") continue;
    for (TSNode spec : grpcSpecsOf(decl, "import_spec", "import_spec_list")) {
      std::optional<std::string> path = stringLitValue(goField(spec, "path"), file.src);
      if (!path) continue;
      std::string_view p = *path;
      // The gRPC path must start the import, which also takes in subpackages such as
      // "google.golang.org/grpc/codes". The Connect paths may stand anywhere in it, so the older
      // one is found behind a host name.
      if (p.substr(0, kGrpcGoModule.size()) == kGrpcGoModule ||
          p.find(kGrpcConnectModule) != std::string_view::npos ||
          p.find(kGrpcOldConnectModule) != std::string_view::npos) {
        return true;
      }
    }
  }
  return false;
}

// For "/shop.v1.Orders/Get" the service is "shop.v1.Orders", its last part "Orders" gives the
// client "OrdersClient", and Get is entered there with the full name. The package is dropped from
// the client name, which is why services of the same name in two packages can collide in
// grpcEnter.
std::optional<goGRPCStubIndex> buildGoGRPCStubIndex(const goFiles& all) {
  goGRPCStubIndex idx;
  for (const goFile* file : all) {
    if (file == nullptr || !file->tree || !looksLikeGoGRPCGenerated(*file)) continue;
    tsutil::Preorder(file->root(), [&](TSNode n) {
      std::string_view k = goKind(n);
      if (k != "interpreted_string_literal" && k != "raw_string_literal") return tsutil::Visit::kDescend;
      std::optional<std::string> value = stringLitValue(n, file->src);
      if (!value || !RE2::PartialMatch(*value, grpcFullMethodRe())) return tsutil::Visit::kSkipChildren;
      const std::string service = grpcServiceOf(*value);
      std::string client(grpcAfterLast(service, '.'));
      client += "Client";
      std::string method(grpcAfterLast(*value, '/'));
      // Recorded before grpcEnter decides, so this set also holds names that turn out ambiguous.
      // It serves as a quick test of bodies in grpcCallsAStubMethod and does not prove that a call
      // has a route.
      idx.methodNames.insert(method);
      grpcEnter(idx.byClient[client], method, *value);
      return tsutil::Visit::kSkipChildren;
    });
  }
  if (idx.empty()) return std::nullopt;
  return idx;
}

void mergeGoGRPCStubIndex(std::optional<goGRPCStubIndex>& into, std::optional<goGRPCStubIndex> part) {
  if (!part) return;
  if (!into) {
    into = std::move(part);
    return;
  }
  // A method stays unambiguous only while every file names it the same way,
  // so merging the parts in any order gives the index of all their files.
  into->methodNames.merge(part->methodNames);
  for (auto& [client, stub] : part->byClient) {
    goGRPCStub& dst = into->byClient[client];
    // A name already ambiguous in the part must displace one that looked settled here. Erasing it
    // without recording it would let a later part enter it again as if it were unique.
    for (const std::string& m : stub.ambiguous) {
      dst.methods.erase(m);
      dst.ambiguous.insert(m);
    }
    for (const auto& [m, full] : stub.methods) grpcEnter(dst, m, full);
  }
}

// Reads the client type from the constructor's name and ignores its package: both
// NewOrdersClient(conn) and pb.NewOrdersClient(conn) give "OrdersClient". Empty means no such
// constructor; a name returned here still has to be looked up in the stub index.
std::string clientCtorInterface(TSNode expr, std::string_view src) {
  if (goKind(expr) != "call_expression") return {};
  TSNode callee = goField(expr, "function");
  std::string_view name;
  if (goKind(callee) == "identifier") {
    name = goText(callee, src);
  } else if (goKind(callee) == "selector_expression") {
    name = goText(goField(callee, "field"), src);
  } else {
    return {};
  }
  constexpr std::string_view kNew = "New";
  constexpr std::string_view kClient = "Client";
  if (name.substr(0, kNew.size()) != kNew) return {};
  std::string_view rest = name.substr(kNew.size());
  // A bare NewClient names no service and is refused. The length test must come before the substr,
  // because the unsigned subtraction would wrap for a shorter name and substr would throw.
  if (rest == kClient || rest.size() < kClient.size() || rest.substr(rest.size() - kClient.size()) != kClient) {
    return {};
  }
  return std::string(rest);
}

// Needs no stub index, so candidates can be gathered before the index is complete and narrowed
// later by selectVarClients.
goVarClients packageVarClientCandidates(const goFiles& files) {
  goVarClients out;
  for (const goFile* file : files) {
    if (file == nullptr || !file->tree) continue;
    for (TSNode decl : goNamedChildren(file->root())) {
      if (goKind(decl) != "var_declaration") continue;
      for (TSNode spec : grpcSpecsOf(decl, "var_spec", "var_spec_list")) {
        const std::vector<TSNode> names = goFieldChildren(spec, "name");
        const std::vector<TSNode> values = goNamedChildren(goField(spec, "value"));
        // Names and values pair by position: in "var a, b = pb.NewOrdersClient(c), 1" only a
        // becomes a candidate. The double bound covers specs with fewer values than names, such as
        // two names set from one call.
        for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
          std::string client = clientCtorInterface(values[i], file->src);
          if (!client.empty()) out.emplace_back(std::string(goText(names[i], file->src)), std::move(client));
        }
      }
    }
  }
  return out;
}

// Keeps the candidates whose client type is in the index. When a name occurs twice, the later kept
// candidate wins. No match gives nullopt rather than an empty map.
std::optional<StringMap> selectVarClients(const goVarClients& candidates, const goGRPCStubIndex* stubs) {
  if (stubs == nullptr || stubs->empty()) return std::nullopt;
  StringMap out;
  for (const auto& [name, client] : candidates) {
    if (grpcStubFor(*stubs, client) != nullptr) out[name] = client;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<StringMap> collectPackageVarClients(const goFiles& files, const goGRPCStubIndex* stubs) {
  // selectVarClients would give the same answer, but testing first saves walking the declarations
  // of the files.
  if (stubs == nullptr || stubs->empty()) return std::nullopt;
  return selectVarClients(packageVarClientCandidates(files), stubs);
}

namespace {

// Whether the body calls a method under a name some client has: a body
// that calls none names no client, and its local types (the costly part)
// need not be read.
bool grpcCallsAStubMethod(TSNode body, const goGRPCStubIndex& stubs, std::string_view src) {
  // A "no" from the filter ends the work before any tree walk; a "yes" still has to be confirmed
  // by the walk below.
  if (!stubs.methodFilter.MayName(body, src)) return false;
  bool found = false;
  tsutil::Preorder(body, [&](TSNode n) {
    if (goKind(n) != "call_expression") return tsutil::Visit::kDescend;
    TSNode callee = goField(n, "function");
    // Compares the method name only, whatever the receiver is, so an unrelated cache.Get(k) passes
    // when some client has a Get. That merely lets the caller go on to resolve types.
    if (goKind(callee) == "selector_expression" && stubs.methodNames.count(goText(goField(callee, "field"), src))) {
      found = true;
      return tsutil::Visit::kStop;
    }
    return tsutil::Visit::kDescend;
  });
  return found;
}

}  // namespace

FactVec extractGRPCClientFacts(const goPosTable& pos, const goFile& file, std::string_view rel,
                               std::string_view pkgDir, std::string_view modulePath, const StringMap& imports,
                               const StringMap& fieldTypes, const StringMap* varClients,
                               const goGRPCStubIndex* stubs) {
  FactVec out;
  if (stubs == nullptr || stubs->empty() || !file.tree) return out;
  const std::string_view src = file.src;
  // Shared by all functions of the file: the same full name called twice on one line gives one
  // fact, while calls on two lines give two.
  std::set<std::pair<std::string, int>> seen;

  for (TSNode decl : goNamedChildren(file.root())) {
    std::string_view dk = goKind(decl);
    if (dk != "function_declaration" && dk != "method_declaration") continue;
    TSNode body = goField(decl, "body");
    // Go allows a function declared without a body, which has nothing to walk.
    if (ts_node_is_null(body) || !grpcCallsAStubMethod(body, *stubs, src)) continue;

    resolveCtx ctx;
    ctx.pkgDir = std::string(pkgDir);
    ctx.modulePath = std::string(modulePath);
    ctx.imports = &imports;
    ctx.fieldTypes = &fieldTypes;
    ctx.src = src;
    // The receiver's name and type go into the context before local types are collected, because
    // the collector is handed that context. An unnamed receiver leaves recvVar unset, and a
    // generic one leaves recvType empty.
    if (dk == "method_declaration") {
      std::vector<TSNode> params = goNamedChildren(goField(decl, "receiver"));
      if (!params.empty() && goKind(params.front()) == "parameter_declaration") {
        std::vector<TSNode> recvNames = goFieldChildren(params.front(), "name");
        if (!recvNames.empty()) ctx.recvVar = std::string(goText(recvNames.front(), src));
        ctx.recvType = grpcReceiverType(goField(params.front(), "type"), src);
      }
    }
    const StringMap localTypes = collectLocalTypesFrom(body, nullptr, nullptr, ctx);
    // The context holds only a pointer, so localTypes has to live through the walk below; both
    // last for one declaration.
    ctx.localTypes = &localTypes;

    tsutil::Preorder(body, [&](TSNode call) {
      if (goKind(call) != "call_expression") return tsutil::Visit::kDescend;
      TSNode callee = goField(call, "function");
      if (goKind(callee) != "selector_expression") return tsutil::Visit::kDescend;
      TSNode operand = goField(callee, "operand");
      const std::string method(goText(goField(callee, "field"), src));

      std::string client;
      // A known package variable settles the client by name, and type resolution is then not
      // tried.
      const bool viaVar = goKind(operand) == "identifier" && varClients != nullptr &&
                          varClients->count(goText(operand, src)) != 0;
      if (viaVar) {
        client = varClients->find(goText(operand, src))->second;
      } else {
        std::optional<StringList> chain = flattenSelector(callee, src);
        if (chain && chain->size() >= 2) {
          const std::string text = resolveChain(*chain, ctx);
          std::string_view resolved = text;
          const std::string tail = "." + chain->back();
          // If the chain resolves to "shop/pb.OrdersClient.Get", removing ".Get" and cutting at
          // the last dot leaves "OrdersClient". Text that does not end in the method is cut as it
          // stands.
          if (resolved.size() >= tail.size() && resolved.substr(resolved.size() - tail.size()) == tail) {
            resolved.remove_suffix(tail.size());
          }
          std::string_view typeName = grpcAfterLast(resolved, '.');
          // The last segment could be any type's name, so it counts only if the index lists this
          // method for it. Otherwise client stays empty and the inline form below gets its turn.
          if (grpcLists(*stubs, typeName, chain->back())) client = std::string(typeName);
        }
        // Covers pb.NewOrdersClient(conn).Get(ctx, req), where the operand is itself the
        // constructor call.
        if (client.empty() && goKind(operand) == "call_expression") client = clientCtorInterface(operand, src);
      }

      if (!client.empty()) {
        // Every way of finding the client ends at this lookup, so an unknown client, an unlisted
        // method or an ambiguous one gives no fact. The default iterator is never compared, since
        // the null test on stub comes first.
        const goGRPCStub* stub = grpcStubFor(*stubs, client);
        auto it = stub == nullptr ? StringMap::const_iterator{} : stub->methods.find(method);
        if (stub != nullptr && it != stub->methods.end()) {
          const int line = pos.LineOf(file, callee);
          if (seen.emplace(it->second, line).second) out.push_back(grpcClientFact(it->second, rel, line, pkgDir));
        }
      }
      // Descends even after a match, because a call's arguments or operand may hold further client
      // calls, as in a.Get(ctx, b.List(ctx, r)).
      return tsutil::Visit::kDescend;
    });
  }
  return out;
}

}  // namespace tarvo::goextractor
