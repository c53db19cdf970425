// The regular expressions of the textual route recognisers (server routes,
// router files, HTTP, gRPC-web and openapi-typescript clients), in RE2
// syntax. They are matched against a file's whole text (the openapi-typescript
// ones against single lines) with linear-time matching; each is compiled
// once, with textOptions() (text_match.h).
#pragma once

#include <string_view>

namespace tarvo::tsextractor::routes::patterns {

// Express-style applications and routers: declarations, mounts and verb calls.
inline constexpr std::string_view serverAppPattern = R"re((?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=;]*)?=\s*(?:new\s+)?(express|fastify|Fastify|Hono|Koa)\s*\()re";
inline constexpr std::string_view serverAppRequirePattern = R"re((?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=;]*)?=\s*require\(\s*['"](express|fastify|koa|hono)['"]\s*\)\s*\()re";
inline constexpr std::string_view routerPattern = R"re((?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=;]*)?=\s*(?:new\s+)?(?:express\s*\.\s*Router|Router)\s*\()re";
inline constexpr std::string_view routerRequirePattern = R"re((?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=;]*)?=\s*require\(\s*['"]express['"]\s*\)\s*\.\s*Router\s*\()re";
inline constexpr std::string_view mountPattern = R"re(([A-Za-z_$][\w$]*)\s*\.\s*use\s*\(\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`)\s*,\s*([A-Za-z_$][\w$]*))re";
inline constexpr std::string_view serverRoutePattern = R"re(([A-Za-z_$][\w$]*)\s*\.\s*(get|post|put|patch|delete|all|options|head)\s*(?:<[^()]*>)?\s*\(\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`))re";

// Mounts without a path, which mount at the parent's own path: a router
// (`app.use(routes)`, the child followed by "," or ")") or a factory's
// router (`app.use(makeRouter())`); a router made where it is exported
// (`export default Router()`); the arguments of one `.use(...)` chained onto
// a router's construction, matched whole: an optional path, then the child
// or a factory call.
inline constexpr std::string_view bareMountPattern = R"re(([A-Za-z_$][\w$]*)\s*\.\s*use\s*\(\s*([A-Za-z_$][\w$]*)\s*[,)])re";
inline constexpr std::string_view bareFactoryMountPattern = R"re(([A-Za-z_$][\w$]*)\s*\.\s*use\s*\(\s*([A-Za-z_$][\w$]*)\s*\(\s*\))re";
inline constexpr std::string_view exportedRouterPattern = R"re((?:export\s+default|module\s*\.\s*exports\s*=)\s*(?:new\s+)?(?:express\s*\.\s*Router|Router)\s*\()re";
inline constexpr std::string_view chainedUseArgsPattern = R"re(\s*(?:(?:"([^"]*)"|'([^']*)'|`([^`]*)`)\s*,\s*)?([A-Za-z_$][\w$]*)\s*(\(\s*\))?\s*)re";

// Router files: factory mounts, exports, imports and the functions that return a router.
inline constexpr std::string_view factoryMountPattern = R"re(([A-Za-z_$][\w$]*)\s*\.\s*use\s*\(\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`)\s*,\s*([A-Za-z_$][\w$]*)\s*\(\s*\))re";
inline constexpr std::string_view exportDefaultPattern = R"re(export\s+default\s+([A-Za-z_$][\w$]*)\s*;?)re";
inline constexpr std::string_view moduleExportsPattern = R"re(module\s*\.\s*exports\s*=\s*([A-Za-z_$][\w$]*)\s*;?)re";
inline constexpr std::string_view exportVarPattern = R"re(export\s+(?:const|let|var)\s+([A-Za-z_$][\w$]*))re";
inline constexpr std::string_view exportFunctionPattern = R"re(export\s+(?:async\s+)?function\s+([A-Za-z_$][\w$]*))re";
inline constexpr std::string_view exportListPattern = R"re(export\s*\{([^}]*)\})re";
inline constexpr std::string_view exportsMemberPattern = R"re((?:module\s*\.\s*)?exports\s*\.\s*([A-Za-z_$][\w$]*)\s*=\s*([A-Za-z_$][\w$]*))re";
inline constexpr std::string_view importDefaultPattern = R"re(import\s+([A-Za-z_$][\w$]*)\s*(?:,\s*\{([^}]*)\})?\s*from\s*['"]([^'"]+)['"])re";
inline constexpr std::string_view importListPattern = R"re(import\s*\{([^}]*)\}\s*from\s*['"]([^'"]+)['"])re";
inline constexpr std::string_view requireDefaultPattern = R"re((?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*=\s*require\(\s*['"]([^'"]+)['"]\s*\)\s*;?)re";
inline constexpr std::string_view requireListPattern = R"re((?:const|let|var)\s*\{([^}]*)\}\s*=\s*require\(\s*['"]([^'"]+)['"]\s*\))re";
inline constexpr std::string_view functionHeadPattern = R"re((?:async\s+)?function\s+([A-Za-z_$][\w$]*)|(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=;]*)?=\s*(?:async\s*)?(?:function\b|\())re";
inline constexpr std::string_view returnIdentifierPattern = R"re(return\s+([A-Za-z_$][\w$]*)\s*;?)re";

// HTTP client calls: literal assignments, fetch, verb methods and request-option objects.
inline constexpr std::string_view literalDeclPattern = R"re((?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[\w<>\[\].,| ]*)?=\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`))re";
inline constexpr std::string_view reassignmentPattern = R"re((?m)^\s*([A-Za-z_$][\w$]*)\s*=[^=>])re";
inline constexpr std::string_view fetchLiteralPattern = R"re((?:^|[^\w])(fetch|makeRequest)\s*(?:<[^()]*>)?\s*\(\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`))re";
inline constexpr std::string_view fetchIdentifierPattern = R"re((?:^|[^\w])(fetch|makeRequest)\s*(?:<[^()]*>)?\s*\(\s*([A-Za-z_$][\w$]*)\s*[,)])re";
inline constexpr std::string_view optionsMethodPattern = R"re(method\s*:\s*['"]([A-Za-z]+)['"])re";
inline constexpr std::string_view openapiFetchCallPattern = R"re(\.(GET|POST|PUT|DELETE|PATCH)\s*(?:<[^()]*>)?\s*\(\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`))re";
inline constexpr std::string_view verbCallPattern = R"re(\.(get|post|put|delete|patch)\s*(?:<[^()]*>)?\s*\(\s*(?:"(/[^"]*)"|'(/[^']*)'|`(/[^`]*)`))re";
// A verb call whose path literal is relative (`api.get("shares/all")`),
// read only on an axios instance whose base URL is known.
inline constexpr std::string_view relativeVerbCallPattern = R"re(\.(get|post|put|delete|patch)\s*(?:<[^()]*>)?\s*\(\s*(?:"([^"/$][^"]*)"|'([^'/$][^']*)'|`([^`/$][^`]*)`))re";
inline constexpr std::string_view templateTailCallPattern = R"re(\.(get|post|put|delete|patch)\s*(?:<[^()]*>)?\s*\(\s*`(\$\{[^}]+\}/[^`]*)`)re";
inline constexpr std::string_view urlLiteralPattern = R"re(\burl\s*:\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`))re";
inline constexpr std::string_view urlIdentifierPattern = R"re(\burl\s*:\s*([A-Za-z_$][\w$]*)\s*[,}])re";
inline constexpr std::string_view typeOrMethodPattern = R"re(\b(?:type|method)\s*:\s*['"]([A-Za-z]+)['"])re";
inline constexpr std::string_view requestOptionKeysPattern = R"re(\b(?:token|payload|pagination|signal|headers|body|query|params)\s*:)re";
// A method argument after a path: a string literal, or a conditional of two
// (`op === 'x' ? 'DELETE' : 'POST'`), each matched against the whole
// argument; a type alias or interface that opens a brace block.
inline constexpr std::string_view literalMethodArgPattern = R"re(\s*['"]([A-Za-z]+)['"]\s*)re";
inline constexpr std::string_view conditionalMethodArgPattern = R"re(.*\?\s*['"]([A-Za-z]+)['"]\s*:\s*['"]([A-Za-z]+)['"]\s*)re";
inline constexpr std::string_view typeBlockHeadPattern = R"re((?:^|[^\w$])(?:type\s+[A-Za-z_$][\w$]*\s*(?:<[^=]*>)?\s*=|interface\s+[A-Za-z_$][\w$]*[^=]*)\s*$)re";
// An axios instance made where it is named (`const api = axios.create({`,
// `this.api = axios.create({`, `api: axios.create({`), the defaults' base,
// and the base URL key of the instance's options.
inline constexpr std::string_view axiosCreatePattern = R"re(([A-Za-z_$][\w$]*)\s*[:=]\s*axios\s*\.\s*create\s*\(\s*\{)re";
inline constexpr std::string_view axiosDefaultsBasePattern = R"re(axios\s*\.\s*defaults\s*\.\s*baseURL\s*=\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`))re";
// A handler function among a call's arguments, which no client call takes:
// a function or arrow function literal (matched at the argument's start),
// a function the file declares by name, and the handler key of a route
// options object (`server.route({ url, handler })`).
inline constexpr std::string_view functionArgPattern = R"re(\s*(?:async\s+)?(?:function\b|\([^()]*\)\s*(?::[^=;]*)?=>|[A-Za-z_$][\w$]*\s*=>))re";
inline constexpr std::string_view functionDeclPattern = R"re((?:^|[^\w$.])function\s*\*?\s*([A-Za-z_$][\w$]*)\s*\(|(?:const|let|var)\s+([A-Za-z_$][\w$]*)\s*(?::[^=;]*)?=\s*(?:async\s+)?(?:function\b|\([^()]*\)\s*(?::[^=;]*)?=>|[A-Za-z_$][\w$]*\s*=>))re";
inline constexpr std::string_view handlerKeyPattern = R"re((?:^|[{,\s])handler\s*[:,}(])re";
inline constexpr std::string_view baseURLKeyPattern = R"re(\bbaseURL\s*:\s*(?:"([^"]*)"|'([^']*)'|`([^`]*)`))re";
inline constexpr std::string_view baseLiteralPattern = R"re((\w+)\s*(?::[\w<>\[\].,| ]*)?=\s*(?:'(/[^']*)'|"(/[^"]*)"|`(/[^`{]*)`))re";

// gRPC-web stubs and the calls made through them.
inline constexpr std::string_view protobufServiceCommentPattern = R"re(@generated from protobuf service ([\w.]+))re";
inline constexpr std::string_view protobufRpcCommentPattern = R"re(@generated from protobuf rpc:\s*(\w+)\s*\()re";
inline constexpr std::string_view serviceTypePattern = R"re(new ServiceType\(\s*"([\w.]+)"\s*,\s*\[([\s\S]*?)\]\s*\))re";
inline constexpr std::string_view methodNamePattern = R"re(name:\s*"(\w+)")re";
inline constexpr std::string_view typeNamePattern = R"re(typeName:\s*"([\w.]+)")re";
inline constexpr std::string_view exportClassPattern = R"re(export class (\w+))re";
inline constexpr std::string_view exportConstPattern = R"re(export const (\w+)\b)re";
inline constexpr std::string_view methodPathPattern = R"re(['"]/([A-Za-z_][\w.]*\.[A-Za-z_]\w*)/([A-Za-z_]\w*)['"])re";
inline constexpr std::string_view stubNewPattern = R"re((?:const|let|var)\s+(\w+)\s*(?::\s*\w+)?\s*=\s*new\s+(?:[\w.]+\.)?(\w+)\s*\()re";
inline constexpr std::string_view stubTypedPattern = R"re((\w+)\s*:\s*(\w+Client)\b)re";
inline constexpr std::string_view createClientPattern = R"re((?:const|let|var)\s+(\w+)\s*=\s*create(?:Promise)?Client\s*(?:<[^>]*>)?\s*\(\s*(\w+))re";
inline constexpr std::string_view memberCallPattern = R"re((\w+)\.(\w+)\s*\()re";
inline constexpr std::string_view inlineNewCallPattern = R"re(new\s+(\w+)\s*\([^;]*?\)\s*\.\s*(\w+)\s*\()re";

// openapi-typescript type files, matched line by line.
inline constexpr std::string_view apiCommentPattern = R"re(^//\s*API:\s*(\S+))re";
inline constexpr std::string_view pathKeyPattern = R"re(^\s*'(/[^']+)'\s*:)re";
inline constexpr std::string_view operationVerbPattern = R"re(^\s*(get|post|put|patch|delete|head|options|trace)\s*:\s*operations\[)re";

}  // namespace tarvo::tsextractor::routes::patterns
