#include "internal/orphans/overrides.h"

#include "internal/orphans/frameworkhooks.h"
#include "internal/orphans/inorder.h"
#include "internal/parallel/map_files.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tarvo::orphans {

namespace {

using overridesNameSet = std::unordered_set<std::string_view>;

// Members every value of the language has or its syntax calls: a class
// overrides them without any supertype in sight, and the language calls
// them (printing, hashing, `using`, `foreach`, `await`, a Scala `Foo(x)`).
const overridesNameSet kJavaRoot = {"equals", "hashCode", "toString", "clone", "finalize",
                                 // Serialization calls these by name.
                                 "readObject", "writeObject", "readObjectNoData", "readResolve", "writeReplace"};
const overridesNameSet kKotlinRoot = {"equals", "hashCode", "toString"};
const overridesNameSet kScalaRoot = {"equals", "hashCode", "toString", "finalize", "clone", "readResolve",
                                  "apply", "unapply", "unapplySeq", "update"};
const overridesNameSet kCSharpRoot = {"Equals", "GetHashCode", "ToString", "Finalize", "Dispose", "DisposeAsync",
                                   "GetEnumerator", "GetAsyncEnumerator", "Deconstruct", "GetAwaiter"};
const overridesNameSet kSwiftRoot = {"hash", "encode", "callAsFunction", "makeIterator"};
const overridesNameSet kDartRoot = {"toString", "noSuchMethod"};
const overridesNameSet kScriptRoot = {"toString", "valueOf", "toJSON"};
const overridesNameSet kRubyRoot = {"to_s", "inspect", "==", "eql?", "hash", "<=>", "===", "=~", "to_str",
                                 "to_ary", "to_hash", "to_json", "as_json", "to_param", "to_partial_path"};
// The methods of the standard library's common interfaces (fmt.Stringer,
// error, the encoding Marshalers and Unmarshalers, http.Handler and
// RoundTripper, sort.Interface, heap.Interface, io's readers, writers and
// closers, sql.Scanner, driver.Valuer, sync.Locker, context.Context,
// flag.Value, net.Error, net.Addr), which a type satisfies without naming them.
const overridesNameSet kGoInterfaceMethods = {
    "String", "GoString", "Format", "Error", "Unwrap", "Is", "As", "Timeout", "Temporary", "MarshalJSON",
    "UnmarshalJSON", "MarshalText", "UnmarshalText", "MarshalXML", "UnmarshalXML", "MarshalXMLAttr",
    "UnmarshalXMLAttr", "MarshalBinary", "UnmarshalBinary", "GobEncode", "GobDecode", "MarshalYAML",
    "UnmarshalYAML", "ServeHTTP", "RoundTrip", "WriteHeader", "Flush", "Hijack", "Len", "Less", "Swap", "Push",
    "Pop", "Read", "Write", "Close", "Seek", "ReadAt", "WriteAt", "ReadFrom", "WriteTo", "ReadByte", "UnreadByte",
    "WriteByte", "ReadRune", "UnreadRune", "WriteString", "Scan", "Value", "Lock", "Unlock", "Deadline", "Done",
    "Err", "Set", "SetDeadline", "SetReadDeadline", "SetWriteDeadline", "LocalAddr", "RemoteAddr", "Network"};

const overridesNameSet kOverridesNone = {};

const overridesNameSet& overridesRootOf(std::string_view language) {
  if (language == "java") return kJavaRoot;
  if (language == "kotlin") return kKotlinRoot;
  if (language == "scala") return kScalaRoot;
  if (language == "csharp") return kCSharpRoot;
  if (language == "swift") return kSwiftRoot;
  if (language == "dart") return kDartRoot;
  if (language == "typescript" || language == "javascript") return kScriptRoot;
  if (language == "ruby") return kRubyRoot;
  if (language == "go") return kGoInterfaceMethods;
  return kOverridesNone;
}

// The members of core and common platform types that an implementation
// provides, by language and the type's simple name.
struct overridesCoreSupertype {
  std::string_view language;
  std::string_view type;
  overridesNameSet members;
};

const std::vector<overridesCoreSupertype>& overridesCoreSupertypes() {
  static const std::vector<overridesCoreSupertype> table = {
      {"java", "Comparable", {"compareTo"}},
      {"java", "Comparator", {"compare"}},
      {"java", "Runnable", {"run"}},
      {"java", "Thread", {"run"}},
      {"java", "Callable", {"call"}},
      {"java", "AutoCloseable", {"close"}},
      {"java", "Closeable", {"close"}},
      {"java", "Iterable", {"iterator", "forEach", "spliterator"}},
      {"java", "Iterator", {"hasNext", "next", "remove", "forEachRemaining"}},
      {"java", "Externalizable", {"readExternal", "writeExternal"}},
      {"java", "InvocationHandler", {"invoke"}},
      {"java", "Supplier", {"get"}},
      {"java", "Consumer", {"accept"}},
      {"java", "Function", {"apply"}},
      {"java", "Predicate", {"test"}},
      {"java", "Exception", {"getMessage", "getLocalizedMessage", "getCause", "fillInStackTrace"}},
      {"java", "RuntimeException", {"getMessage", "getLocalizedMessage", "getCause", "fillInStackTrace"}},
      {"csharp", "IComparable", {"CompareTo"}},
      {"csharp", "IComparer", {"Compare"}},
      {"csharp", "IEquatable", {"Equals"}},
      {"csharp", "IEqualityComparer", {"Equals", "GetHashCode"}},
      {"csharp", "IEnumerator", {"MoveNext", "Reset"}},
      {"csharp", "ICloneable", {"Clone"}},
      {"csharp", "ISerializable", {"GetObjectData"}},
      {"csharp", "IFormattable", {"ToString"}},
      {"csharp", "IEnumerable", {}},
      {"csharp", "IReadOnlyCollection", {}},
      {"csharp", "IReadOnlyList", {}},
      {"csharp", "ICollection", {"Add", "Clear", "Contains", "CopyTo", "Remove"}},
      {"csharp", "IList", {"Add", "Clear", "Contains", "CopyTo", "Remove", "IndexOf", "Insert", "RemoveAt"}},
      {"csharp", "IDictionary", {"Add", "Clear", "Contains", "ContainsKey", "CopyTo", "Remove", "TryGetValue"}},
      {"csharp", "IReadOnlyDictionary", {"ContainsKey", "TryGetValue"}},
      {"csharp", "INotifyPropertyChanged", {}},
      {"csharp", "INotifyPropertyChanging", {}},
      {"csharp", "IXmlSerializable", {"GetSchema", "ReadXml", "WriteXml"}},
      {"csharp", "IDeserializationCallback", {"OnDeserialization"}},
      {"csharp", "IFormatProvider", {"GetFormat"}},
      {"csharp", "ICustomFormatter", {"Format"}},
      {"csharp", "IServiceProvider", {"GetService"}},
      {"csharp", "ISupportInitialize", {"BeginInit", "EndInit"}},
      {"csharp", "IHostedService", {"StartAsync", "StopAsync"}},
      {"csharp", "IMiddleware", {"InvokeAsync"}},
      {"csharp", "IActionFilter", {"OnActionExecuting", "OnActionExecuted"}},
      {"csharp", "IAsyncActionFilter", {"OnActionExecutionAsync"}},
      {"csharp", "IExceptionFilter", {"OnException"}},
      {"csharp", "IAuthorizationFilter", {"OnAuthorization"}},
      {"csharp", "IModelBinder", {"BindModelAsync"}},
      {"csharp", "IValidatableObject", {"Validate"}},
      {"csharp", "IEntityTypeConfiguration", {"Configure"}},
      {"csharp", "IRequestHandler", {"Handle"}},
      {"csharp", "INotificationHandler", {"Handle"}},
      {"csharp", "IPipelineBehavior", {"Handle"}},
      {"csharp", "IControllerModelConvention", {"Apply"}},
      {"csharp", "IApplicationModelConvention", {"Apply"}},
      {"csharp", "IOperationFilter", {"Apply"}},
      {"csharp", "IDocumentFilter", {"Apply"}},
      {"csharp", "ISchemaFilter", {"Apply"}},
      {"csharp", "IStartupFilter", {"Configure"}},
      {"csharp", "IConfigureOptions", {"Configure"}},
      {"csharp", "IHealthCheck", {"CheckHealthAsync"}},
      {"csharp", "IHttpModule", {"Init"}},
      {"csharp", "IHttpHandler", {"ProcessRequest"}},
      {"csharp", "IPostBackEventHandler", {"RaisePostBackEvent"}},
      {"csharp", "IPostBackDataHandler", {"LoadPostData", "RaisePostDataChangedEvent"}},
      {"csharp", "IStateManager", {"LoadViewState", "SaveViewState", "TrackViewState"}},
      {"csharp", "INamingContainer", {}},
      {"swift", "Equatable", {"=="}},
      {"swift", "Comparable", {"<"}},
      {"swift", "Decodable", {"init"}},
      {"swift", "Codable", {"init"}},
      {"swift", "IteratorProtocol", {"next"}},
      {"swift", "UIApplicationDelegate", {"application", "applicationDidBecomeActive", "applicationWillResignActive",
                                          "applicationDidEnterBackground", "applicationWillEnterForeground",
                                          "applicationWillTerminate"}},
      {"swift", "UIWindowSceneDelegate", {"scene", "sceneDidDisconnect", "sceneDidBecomeActive",
                                          "sceneWillResignActive", "sceneWillEnterForeground",
                                          "sceneDidEnterBackground", "windowScene"}},
      {"swift", "UITableViewDataSource", {"tableView", "numberOfSections", "sectionIndexTitles"}},
      {"swift", "UITableViewDelegate", {"tableView", "scrollViewDidScroll"}},
      {"swift", "UICollectionViewDataSource", {"collectionView", "numberOfSections"}},
      {"swift", "UICollectionViewDelegate", {"collectionView", "scrollViewDidScroll"}},
      {"swift", "UICollectionViewDelegateFlowLayout", {"collectionView"}},
      {"swift", "UIScrollViewDelegate", {"scrollViewDidScroll", "scrollViewWillBeginDragging",
                                         "scrollViewDidEndDragging", "scrollViewDidEndDecelerating", "viewForZooming"}},
      {"swift", "UITextFieldDelegate", {"textField", "textFieldShouldReturn", "textFieldDidBeginEditing",
                                        "textFieldDidEndEditing", "textFieldShouldBeginEditing"}},
      {"swift", "UIViewRepresentable", {"makeUIView", "updateUIView", "makeCoordinator", "dismantleUIView"}},
      {"swift", "UIViewControllerRepresentable", {"makeUIViewController", "updateUIViewController",
                                                  "makeCoordinator", "dismantleUIViewController"}},
      {"swift", "NSViewRepresentable", {"makeNSView", "updateNSView", "makeCoordinator"}},
      {"swift", "ViewModifier", {"body"}},
      {"swift", "ButtonStyle", {"makeBody"}},
      {"swift", "Shape", {"path"}},
      {"php", "JsonSerializable", {"jsonSerialize"}},
      {"php", "Countable", {"count"}},
      {"php", "IteratorAggregate", {"getIterator"}},
      {"php", "ArrayAccess", {"offsetExists", "offsetGet", "offsetSet", "offsetUnset"}},
      {"php", "Iterator", {"current", "key", "next", "rewind", "valid"}},
      {"php", "SeekableIterator", {"current", "key", "next", "rewind", "valid", "seek"}},
      {"php", "Serializable", {"serialize", "unserialize"}},
      {"php", "Stringable", {"__toString"}},
  };
  return table;
}

const overridesNameSet kSwiftRegisteringSupertypes = {"PreviewProvider"};

// Swift protocols that ask for no method beyond the tables' (a property, an
// initialiser, nothing at all).
const overridesNameSet kSwiftSeenProtocols = {
    "View", "App", "Scene", "ObservableObject", "Identifiable", "Sendable", "CaseIterable", "RawRepresentable",
    "Error", "LocalizedError", "CustomStringConvertible", "CustomDebugStringConvertible", "NSObjectProtocol",
    "Encodable", "PreviewProvider", "ExpressibleByStringLiteral", "ExpressibleByIntegerLiteral",
    "ExpressibleByArrayLiteral", "ExpressibleByDictionaryLiteral", "CodingKey", "Observable", "Actor"};

// Whether a Swift supertype is named as the platforms name protocols
// (UITableViewDelegate, ASWebAuthenticationPresentationContextProviding,
// EXTaskConsumerInterface, WKHTTPCookieStoreObserver), not as a class.
bool overridesNamedAsProtocol(std::string_view name) {
  static constexpr std::string_view kSuffixes[] = {"Delegate", "DataSource", "Protocol", "Providing", "Interface",
                                                   "Observer", "Sender", "Representable", "Convertible", "able",
                                                   "ible"};
  for (const std::string_view s : kSuffixes) {
    if (name.size() > s.size() && name.ends_with(s)) return true;
  }
  return false;
}

// The members of the core or platform type of the table, or null when it
// holds no such type.
const overridesNameSet* overridesCoreMembers(std::string_view language, std::string_view supertype) {
  for (const overridesCoreSupertype& t : overridesCoreSupertypes()) {
    if (t.type == supertype && t.language == language) return &t.members;
  }
  return nullptr;
}

// Whether the table of core and platform types holds the type.
bool overridesInTable(std::string_view language, std::string_view supertype) {
  return overridesCoreMembers(language, supertype) != nullptr;
}

// The name a type's members are declared under: a Swift extension's
// conformance (`App.Money+Codable`) adds to the type it extends.
std::string_view overridesOwnerKey(std::string_view typeName) {
  const size_t dot = typeName.find_last_of(".#");
  const size_t plus = typeName.find('+', dot == std::string_view::npos ? 0 : dot);
  return plus == std::string_view::npos ? typeName : typeName.substr(0, plus);
}

// How far a chain of supertypes is followed: deeper hierarchies are rare,
// and a bound keeps a cycle or a huge hierarchy cheap.
constexpr size_t kMaxSupertypesWalked = 64;

// Inputs per range of the passes on the workers, and types per range of
// the walks up their supertypes: fewer run on the calling thread.
constexpr size_t kInputsPerRange = 4096;
constexpr size_t kWalksPerRange = 256;

}  // namespace

bool isRootMember(std::string_view language, std::string_view member) {
  // A C# finalizer (`~Cache`) overrides Object.Finalize; the component
  // model (the forms designer, serializers) asks ShouldSerialize<Property>
  // of any type by its name.
  if (language == "csharp" && (member.starts_with('~') || (member.starts_with("ShouldSerialize") &&
                                                           member.size() > std::string_view("ShouldSerialize").size()))) {
    return true;
  }
  return overridesRootOf(language).contains(member);
}

bool isCoreSupertypeMember(std::string_view language, std::string_view supertype, std::string_view member) {
  const overridesNameSet* members = overridesCoreMembers(language, supertype);
  return members != nullptr && members->contains(member);
}

// The names of the Go standard library's packages, as a qualified type
// names them (io.Reader, sync.Mutex, http.ResponseWriter).
bool overridesGoStandardPackage(std::string_view name) {
  static const std::unordered_set<std::string_view> kStd = {
      "adler32", "aes", "ascii85", "asn1", "ast", "atomic", "base32", "base64", "big", "binary", "bits", "bufio",
      "build", "bytes", "bzip2", "cgi", "cipher", "cmp", "color", "constant", "context", "cookiejar", "crc32",
      "crc64", "crypto", "csv", "debug", "des", "doc", "draw", "driver", "dsa", "ecdh", "ecdsa", "ed25519",
      "elliptic", "embed", "errors", "exec", "expvar", "fcgi", "filepath", "flag", "flate", "fmt", "fnv", "format",
      "fs", "fstest", "gif", "gob", "gzip", "hash", "heap", "hex", "hmac", "html", "http", "httptest", "httptrace",
      "httputil", "image", "importer", "io", "iotest", "jpeg", "json", "jsonrpc", "list", "log", "lzw", "mail",
      "maphash", "maps", "math", "md5", "mime", "multipart", "net", "netip", "os", "parser", "path", "pem", "pkix",
      "plugin", "png", "pprof", "printer", "quick", "quotedprintable", "rand", "rc4", "reflect", "regexp", "ring",
      "rpc", "rsa", "runtime", "scanner", "sha1", "sha256", "sha512", "signal", "slices", "slog", "smtp", "sort",
      "sql", "strconv", "strings", "subtle", "suffixarray", "sync", "syntax", "syscall", "tabwriter", "tar",
      "template", "testing", "textproto", "time", "tls", "token", "trace", "types", "unicode", "unsafe", "url",
      "user", "utf16", "utf8", "x509", "xml", "zip", "zlib"};
  return kStd.contains(name);
}

bool isUnseenInterface(std::string_view language, std::string_view typeKind, std::string_view written) {
  const std::string_view supertype = baseSimpleName(written);
  if (supertype.empty() || isCoreBase(supertype) || overridesInTable(language, supertype)) return false;
  // A Go type satisfies an interface silently: one that embeds a type of
  // another package (a wrapper embedding grpc.ServerStream) implements
  // what it shadows. The standard library's interfaces are in the table,
  // and its structs (sync.Mutex) give nothing to implement.
  if (language == "go") {
    std::string_view type = written;
    while (!type.empty() && (type.front() == '*' || type.front() == ' ')) type.remove_prefix(1);
    const size_t dot = type.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return !overridesGoStandardPackage(type.substr(0, dot));
  }
  if (language == "swift") {
    if (kSwiftSeenProtocols.contains(supertype)) return false;
    return typeKind != "class" || overridesNamedAsProtocol(supertype);
  }
  if (language == "csharp") return supertype.size() > 1 && supertype[0] == 'I' && supertype[1] >= 'A' && supertype[1] <= 'Z';
  // PHP's interfaces are named so by the common standards (PSR's
  // ServerRequestInterface, Symfony's EventSubscriberInterface).
  if (language == "php") return supertype.size() > 9 && supertype.ends_with("Interface");
  return language == "typescript" || language == "javascript";
}

bool isRegisteringSupertype(std::string_view language, std::string_view supertype) {
  return language == "swift" && kSwiftRegisteringSupertypes.contains(supertype);
}

void markOverrides(std::span<symInput> inputs, std::span<const supertypeEdge> edges) {
  // The supertypes of each type, by the name its members are declared
  // under, and the repository's types by simple name.
  struct superOf {
    std::string_view name;
    const supertypeEdge* edge;
  };
  std::unordered_map<std::string_view, std::vector<superOf>> supersOf;
  std::unordered_set<std::string_view> superNames;
  for (const supertypeEdge& e : edges) {
    symInput& type = inputs[e.type];
    const std::string_view super = baseSimpleName(e.super);
    if (super.empty()) continue;
    if (isRegisteringSupertype(type.Language.view(), super)) type.FrameworkReg = true;
    supersOf[overridesOwnerKey(type.Name.view())].push_back(superOf{super, &e});
    superNames.insert(super);
  }
  // A type's name may be a value's too (TypeScript's `export const Api =
  // Symbol("Api")` beside `export interface Api`), and its input then has
  // the kind of whichever came first: a value of that name is declared
  // here as well.
  std::unordered_map<std::string_view, std::vector<std::string_view>> typesBySimple;
  if (!superNames.empty()) {
    using typeKey = std::pair<std::string_view, std::string_view>;  // simple name, owner key
    const auto types = [&](size_t begin, size_t end, std::vector<typeKey>& out) {
      for (const symInput& in : inputs.subspan(begin, end - begin)) {
        const std::string_view kind = in.Kind.view();
        if (!declaresMembers(kind) && kind != "variable" && kind != "constant") continue;
        const std::string_view key = overridesOwnerKey(in.Name.view());
        const std::string_view simple = baseSimpleName(bareName(key));
        if (superNames.contains(simple)) out.emplace_back(simple, key);
      }
    };
    for (const auto& [simple, key] : findInOrder<typeKey>(inputs.size(), kInputsPerRange, types)) {
      typesBySimple[simple].push_back(key);
    }
  }
  // The member names of the types that are some type's supertype.
  std::unordered_set<std::string_view> superTypes;
  for (const auto& [simple, types] : typesBySimple) superTypes.insert(types.begin(), types.end());
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> membersOf;
  if (!superTypes.empty()) {
    using ownedMember = std::pair<std::string_view, std::string_view>;
    const auto members = [&](size_t begin, size_t end, std::vector<ownedMember>& out) {
      for (const symInput& in : inputs.subspan(begin, end - begin)) {
        const auto [owner, member] = splitMember(in.Name.view());
        if (!owner.empty() && superTypes.contains(owner)) out.emplace_back(owner, member);
      }
    };
    for (const auto& [owner, member] : findInOrder<ownedMember>(inputs.size(), kInputsPerRange, members)) {
      membersOf[owner].insert(member);
    }
  }

  // Whether a member is visible enough to implement an interface's: a
  // private one is not. A TypeScript member of an exported class is
  // exported unless private; one of another class records nothing.
  const auto overridesVisible = [](const symInput& in, std::span<symInput> all, const std::vector<superOf>& ownEdges) {
    if (in.Exported) return true;
    if (in.Language != "typescript" && in.Language != "javascript") return false;
    for (const superOf& s : ownEdges) {
      if (all[s.edge->type].Exported) return false;
    }
    return true;
  };
  // The methods that only a walk up their type's supertypes can tell, in
  // input order: the rest are judged at once, each writing only its own
  // Override, on the workers.
  struct walker {
    uint32_t input;
    std::string_view owner;
  };
  const std::vector<walker> walkers = findInOrder<walker>(
      inputs.size(), kInputsPerRange, [&](size_t begin, size_t end, std::vector<walker>& out) {
        for (size_t at = begin; at < end; ++at) {
          symInput& in = inputs[at];
          if (in.Override || in.Kind != "method") continue;
          const std::string_view language = in.Language.view();
          const auto [owner, member] = splitMember(in.Name.view());
          if (isRootMember(language, member) ||
              (!owner.empty() && isFrameworkHook(language, baseSimpleName(bareName(owner)), member, true))) {
            in.Override = true;
            continue;
          }
          if (!owner.empty() && !supersOf.empty()) out.push_back({static_cast<uint32_t>(at), owner});
        }
      });
  if (walkers.empty()) return;
  // What a walk meets depends on the type and the language alone, not on
  // the member: one walk for each, made on the workers, which every method
  // of the type then asks about its own name.
  struct walkKey {
    std::string_view owner, language;
    bool operator==(const walkKey&) const = default;
  };
  struct walkKeyHash {
    size_t operator()(const walkKey& k) const noexcept {
      const size_t a = std::hash<std::string_view>()(k.owner);
      return a ^ (std::hash<std::string_view>()(k.language) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
  };
  std::unordered_map<walkKey, uint32_t, walkKeyHash> walkOf;
  std::vector<walkKey> keys;
  std::vector<uint32_t> walkOfMethod(walkers.size());
  // A type's methods mostly come together: the last one's walk is asked
  // first.
  for (size_t w = 0; w < walkers.size(); ++w) {
    const walkKey key{walkers[w].owner, inputs[walkers[w].input].Language.view()};
    if (w > 0 && key == keys[walkOfMethod[w - 1]]) {
      walkOfMethod[w] = walkOfMethod[w - 1];
      continue;
    }
    const auto [it, fresh] = walkOf.try_emplace(key, static_cast<uint32_t>(keys.size()));
    if (fresh) keys.push_back(key);
    walkOfMethod[w] = it->second;
  }
  // What one walk met: the supertypes' simple names (whose framework
  // hooks a member may be), the member names of the core types and of the
  // repository's types among them, and whether an interface the finder
  // cannot see was on the way.
  struct walked {
    std::vector<std::string_view> supers;
    std::vector<const overridesNameSet*> memberSets;
    bool unseen = false;
  };
  std::vector<walked> walks(keys.size());
  parallel::ForEachRange(keys.size(), kWalksPerRange, [&](size_t begin, size_t end) {
    std::vector<std::string_view> todo;
    std::unordered_set<std::string_view> seen;
    for (size_t k = begin; k < end; ++k) {
      const std::string_view owner = keys[k].owner, language = keys[k].language;
      walked& out = walks[k];
      todo.assign({owner});
      seen.clear();
      while (!todo.empty() && seen.size() < kMaxSupertypesWalked) {
        const std::string_view type = todo.back();
        todo.pop_back();
        if (!seen.insert(type).second) continue;
        const auto supers = supersOf.find(type);
        if (supers == supersOf.end()) continue;
        for (const superOf& super : supers->second) {
          out.supers.push_back(super.name);
          if (const overridesNameSet* core = overridesCoreMembers(language, super.name)) out.memberSets.push_back(core);
          const auto declared = typesBySimple.find(super.name);
          if (declared == typesBySimple.end()) {
            const supertypeEdge& e = *super.edge;
            // PHP's hierarchies are followed by simple name, and a base
            // named like a core one (a package's own Exception) would hand
            // its interfaces to every subclass: only the type's own count.
            // So for Go, whose embedded types are followed by simple name
            // across packages.
            out.unseen = out.unseen || (((language != "php" && language != "go") || type == owner) &&
                                        isUnseenInterface(language, inputs[e.type].Kind.view(), e.super));
            continue;
          }
          for (const std::string_view t : declared->second) {
            // A type never overrides its own member, even under a supertype
            // of its own simple name (`class Button extends lib.Button`).
            if (t == owner) continue;
            if (const auto m = membersOf.find(t); m != membersOf.end()) out.memberSets.push_back(&m->second);
            todo.push_back(t);
          }
        }
      }
    }
  });
  // A method overrides when a type on its walk declares its name, or the
  // name is a hook of a supertype's role; past an interface the finder
  // cannot see, when it is visible enough to implement one.
  parallel::ForEachRange(walkers.size(), kInputsPerRange, [&](size_t begin, size_t end) {
    for (size_t w = begin; w < end; ++w) {
      symInput& in = inputs[walkers[w].input];
      const walked& walk = walks[walkOfMethod[w]];
      const std::string_view language = in.Language.view();
      const auto [owner, member] = splitMember(in.Name.view());
      bool reached = std::any_of(walk.memberSets.begin(), walk.memberSets.end(),
                                 [&](const overridesNameSet* names) { return names->contains(member); }) ||
                     std::any_of(walk.supers.begin(), walk.supers.end(), [&](std::string_view super) {
                       return isFrameworkHook(language, super, member, false);
                     });
      if (!reached && walk.unseen) reached = overridesVisible(in, inputs, supersOf.find(owner)->second);
      if (reached) in.Override = true;
    }
  });
}

}  // namespace tarvo::orphans
