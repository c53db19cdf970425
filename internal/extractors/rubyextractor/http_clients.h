// Outbound HTTP calls of Ruby clients, found line by line in a file's text:
// literal paths at the call (http_clients.cpp), paths passed through a
// wrapper method's parameter (client_params.cpp) and paths kept in string
// constants (client_constants.cpp). The three share the receiver, path and
// hint readers and the shape of the client route fact declared here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/walker.h"
#include "internal/facts/fact.h"

namespace tarvo::rubyextractor {

// The patterns of the client scans, compiled Latin-1 in the .cpp files.
namespace clientre {

// One call on a client receiver with a string literal as its first argument.
inline constexpr std::string_view kLiteralCall =
    R"re((?:^|[^.\w@$])([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*(?:\.(?:client|connection|conn|http_client|http))?)\.(get|post|put|patch|delete|head)\b\s*\(?\s*(?:"([^"]*)"|'([^']*)'))re";
inline constexpr std::string_view kVerbAtLineEnd = R"re(\.(?:get|post|put|patch|delete|head)\s*\(\s*$)re";
inline constexpr std::string_view kContinuation = R"re(^\s*,\s*(?:["']|[A-Z][A-Z0-9_]*\s*[,)]))re";
inline constexpr std::string_view kWrappedLiteralCall =
    R"re((?:^|[^.\w@$])([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*(?:\.(?:client|connection|conn|http_client|http))?)\.(get|post|put|patch|delete|head)\b\s*\(?\s*([a-z_][\w.]*[!?]?\(\s*(?:"[^"]*"|'[^']*')\s*\)))re";
inline constexpr std::string_view kInterpolation = R"re(#\{[^}]*\})re";
inline constexpr std::string_view kEnvRead = R"re(ENV(?:\.fetch)?\s*[\(\[]\s*['"]([A-Za-z_][A-Za-z0-9_]*)['"])re";
inline constexpr std::string_view kTyphoeusRequest = R"re(Typhoeus::Request\.new\s*\()re";
inline constexpr std::string_view kVerbOption = R"re(method:\s*:(get|post|put|patch|delete|head)\b)re";
inline constexpr std::string_view kInterpolatedURL = R"re("#\{@?([a-z_][\w]*)\}#\{([a-z_][\w]*)\}")re";
inline constexpr std::string_view kDefWithParams = R"re(^\s*def\s+([a-z_][\w!?]*)\s*\(([^)]*)\))re";
inline constexpr std::string_view kPathKeywordArg = R"re(([a-z_][\w]*):\s*"(/[^"]*)")re";

// Path parameters.
inline constexpr std::string_view kMethodDef = R"re(^\s*def\s+([a-z_][\w!?]*)\s*(?:\(([^)]*)\)|\s+([^#\n]*))?)re";
inline constexpr std::string_view kParameterCall =
    R"re((?:^|[^.\w@$])([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*(?:\.(?:client|connection|conn|http_client|http))?)\.(get|post|put|patch|delete|head)\b\s*\(?\s*(?:[a-z_][\w]*[!?]?\s*\(\s*)?([a-z_][\w]*)\s*[,)])re";
inline constexpr std::string_view kKeywordArg = R"re(^[a-z_]\w*:\s)re";

// URL constants.
inline constexpr std::string_view kConstAssign =
    R"re(^\s*([A-Z][A-Z0-9_]*)\s*=\s*(?:"([^"]*)"|'([^']*)')(?:\.freeze)?\s*(?:#.*)?$)re";
inline constexpr std::string_view kConstCall =
    R"re((?:^|[^.\w@$])([A-Za-z_][A-Za-z0-9_]*(?:::[A-Za-z_][A-Za-z0-9_]*)*(?:\.(?:client|connection|conn|http_client|http))?)\.(get|post|put|patch|delete|head)\b\s*\(?\s*(self\.class::|(?:[A-Z]\w*(?:::[A-Z]\w*)*)::)?([A-Z][A-Z0-9_]*)\s*[,)])re";

// Every fixed pattern above, for the test that compiles them all.
inline constexpr std::string_view kAll[] = {
    kLiteralCall,   kVerbAtLineEnd,   kContinuation, kWrappedLiteralCall, kInterpolation, kEnvRead,
    kTyphoeusRequest, kVerbOption,    kInterpolatedURL, kDefWithParams,   kPathKeywordArg, kMethodDef,
    kParameterCall, kKeywordArg,      kConstAssign,  kConstCall,
};

// The patterns built from names of one file: each name is quoted, so a
// name can never change what the pattern means.
std::string baseVarAssignPattern(std::string_view baseVar);
std::string wrapperCallPattern(std::string_view wrapper);
std::string parameterCallerPattern(std::string_view method);

}  // namespace clientre

// --- http_clients.cpp ---

// The lines of a text split at every "\n"; a carriage return stays on its
// line and the piece after the last feed is a line too.
std::vector<std::string_view> clientLines(std::string_view text);
// Whether the text holds a verb method written after a dot (`.get`, `.post`,
// `.put`, `.patch`, `.delete`, `.head`): every client-call pattern needs one,
// so a line or a file without any holds no client call.
bool mentionsVerbCall(std::string_view text);

// The client route fact shared by every client derivation; derived and the
// extra via prop are set only when non-empty.
struct clientRoute {
  std::string_view path;
  std::string_view file;
  int line = 0;
  std::string_view verb;  // as written; stored upper-cased
  std::string_view framework;
  std::string_view api;
  std::string_view hint;
  std::string_view derived;
  std::string_view viaKey;  // "via_method" or "via_class"
  std::string_view via;
};
facts::Fact newClientRouteFact(const clientRoute& r);

bool isHTTPClientReceiver(std::string_view receiver);
std::string rubyFramework(std::string_view receiver);
// The cleaned path, or none when the literal is no usable path.
std::optional<std::string> cleanRubyPath(std::string_view literal);
std::string hintFromReceiver(std::string_view receiver);
std::string envVarHint(std::string_view text);
std::string stripURLVarSuffix(std::string_view name);
std::string rubyAPIHint(std::string_view path);
FactVec extractWrapperMethodClientFacts(std::string_view content, std::string_view path, std::string_view api,
                                        std::string_view fileHint);

// --- client_params.cpp ---

struct parameterClientResult {
  FactVec facts;
  int64_t resolved = 0;
  CauseCounts unresolved;
};
parameterClientResult extractParameterClientFacts(const std::vector<std::string_view>& lines, std::string_view path,
                                                  std::string_view api, std::string_view envHint);
// The name and parameter text of the nearest method definition at or above
// line index i; two empty strings when there is none.
std::pair<std::string, std::string> enclosingDef(const std::vector<std::string_view>& lines, size_t i);
int positionalIndex(std::string_view params, std::string_view name);
std::string positionalArg(std::string_view args, int position);
std::string pick(const std::vector<std::string>& args, int position);

}  // namespace tarvo::rubyextractor
