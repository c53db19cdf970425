// Kafka topics a file publishes to or subscribes to through one of the Node
// Kafka clients (KafkaJS, node-rdkafka, kafka-node): one "storage" fact of
// storage_kind "topic" per call, with its role and the enclosing symbol.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/tsextractor/context.h"
#include "internal/extractors/tsutil/kinds.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor::kafka {

inline constexpr std::string_view kafkaClientModules[] = {"kafkajs", "node-rdkafka", "kafka-node"};

// A const name to the string it holds, as seen from one call.
using StringBindings = NameMap;

// The topic facts of the file, in walk order; none unless the file imports
// or requires a Kafka client.
std::vector<facts::Fact> extractTSKafkaFacts(const tsutil::KindTable& kinds, TSNode root, std::string_view source,
                                             std::string_view file);

// Whether the file imports or requires one of the client modules (not a
// sub-path of one).
bool importsTSKafka(const tsutil::KindTable& kinds, TSNode root, std::string_view source);

// A recognised publish or subscribe call; the topic is empty when the call
// is none or its topic cannot be read.
struct KafkaCall {
  std::string topic;
  std::string operation;  // "publish" or "subscribe"
  std::string role;       // "producer" or "consumer"
  std::string property;   // "send", "produce" or "subscribe"
};
KafkaCall tsKafkaCall(const tsutil::KindTable& kinds, TSNode call, std::string_view source,
                      const StringBindings& bindings);

// The string "topic" property of the first argument object, or "".
std::string topicProperty(const tsutil::KindTable& kinds, TSNode arguments, std::string_view source,
                          const StringBindings& bindings);

// The first named child that is not a comment, or a null node.
TSNode firstNamedChild(const tsutil::KindTable& kinds, TSNode node);

// The const strings a call sees: those at module level and those of its own
// innermost function; a name declared with two values is unusable.
StringBindings tsKafkaStringBindingsFor(const tsutil::KindTable& kinds, TSNode root, TSNode call,
                                        std::string_view source);

// The nearest function-like node enclosing the node, itself included.
TSNode tsKafkaFunctionScope(const tsutil::KindTable& kinds, TSNode node);

// Both null, or both present with the same byte range.
bool sameTSNode(TSNode a, TSNode b);

// A literal string, a bound const, or a template without substitutions;
// "" for anything else.
std::string tsKafkaStringValue(const tsutil::KindTable& kinds, TSNode node, std::string_view source,
                               const StringBindings& bindings);

}  // namespace tarvo::tsextractor::kafka
