// The arguments of a call, as an extractor that counts or indexes them must
// read them.
#pragma once

#include <tree_sitter/api.h>

#include <vector>

namespace tarvo::tsutil {

// The arguments of a call's argument list (or the items of any list node):
// its named children less the comments, which every grammar lets stand
// between any two tokens as extra nodes. A comment is never an argument, so
// an extractor that counts or indexes a call's arguments reads them here.
// Empty for an absent node.
std::vector<TSNode> Arguments(TSNode list);
// The first of those arguments; an absent node when there is none.
TSNode FirstArgument(TSNode list);

}  // namespace tarvo::tsutil
