// Direct I/O: which import specifiers name network clients, which local
// names a file binds to them, and whether one call (or `new`) reaches the
// network, the file system or a database by itself.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <utility>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"

namespace tarvo::tsextractor {

bool tsIsNetworkModule(std::string_view specifier);

// Local names bound by a default or namespace import to a network module.
NameSet buildIOImportBindings(const tsutil::KindTable& kinds, TSNode root, std::string_view source);

// The text before the first "." (all of it when there is none).
std::string_view tsCalleeRoot(std::string_view text);

// The receiver text and method name of a member call; both empty unless the
// callee is a member expression with a property. Texts lie in the source.
std::pair<std::string_view, std::string_view> tsMemberCall(const tsutil::KindTable& kinds, TSNode call,
                                                           std::string_view source);

// Whether the call itself performs I/O.
bool tsIsIOCall(const tsutil::KindTable& kinds, TSNode call, std::string_view source, const NameSet& io_imports);

// Whether the call hands the global `fetch` to someone (retry(fetch, 3)).
bool tsPassesFetch(const tsutil::KindTable& kinds, TSNode call, std::string_view source, const NameMap& imports);

// Whether `new <constructor>` opens a connection (WebSocket and the like).
bool tsIsIOConstructor(std::string_view constructor_text);

// Whether a resolved call target is a request of Angular's HttpClient.
bool tsIsAngularHTTPTarget(std::string_view target);

}  // namespace tarvo::tsextractor
