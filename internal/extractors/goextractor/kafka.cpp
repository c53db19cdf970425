// Kafka topics produced and consumed: topic defaults of configuration
// fields and env.Get lookups in every file, and the topics of producer and
// consumer calls in files that import a Kafka client. Nothing is resolved
// across files: a topic constant counts only in the file that declares it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/utf8.h"
#include "internal/extractors/goextractor/services.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/extractors/goextractor/walker.h"

namespace tarvo::goextractor {
namespace {

// Turns the syntax tree of one Go file into storage facts for the topic names that can be worked
// out from its text. extractKafkaFacts is the entry: it walks the tree for defaults, then appends
// what extractKafkaOperationFacts finds in function bodies. That second pass resolves names
// through bindings, taken first from package-level specs, then copied and extended for each body
// before its calls are read. The resolving helpers share one convention: an empty string means
// that no topic was found, and the caller tries its next candidate or gives up.
bool kafkaIsStringLit(TSNode n) {
  std::string_view k = goKind(n);
  return k == "interpreted_string_literal" || k == "raw_string_literal";
}

// The named children but comments.
// A call's arguments; "x..." stands for x.
std::vector<TSNode> kafkaArgs(TSNode call) {
  std::vector<TSNode> out = goNamedChildren(goField(call, "arguments"));
  for (TSNode& a : out) {
    if (goKind(a) == "variadic_argument") {
      std::vector<TSNode> inner = goNamedChildren(a);
      // An empty wrapper is left in place, so front() is not called on an empty list and the
      // argument positions stay the same.
      if (!inner.empty()) a = inner.front();
    }
  }
  return out;
}

// The expression a literal element holds (itself for anything else).
TSNode kafkaUnwrapElement(TSNode n) {
  if (goKind(n) != "literal_element") return n;
  std::vector<TSNode> inner = goNamedChildren(n);
  return inner.empty() ? TSNode{} : inner.front();
}

// Peels nested unary operators whatever they are, so &topic and &kafka.Message{...} are read as
// the name and the literal behind them.
TSNode kafkaStripUnary(TSNode n) {
  while (goKind(n) == "unary_expression") n = goField(n, "operand");
  return n;
}

// Uppercases a copy, ASCII letters only: my_topic becomes MY_TOPIC and matches, wherever the word
// stands in the key.
bool kafkaContainsTopicWord(std::string_view s) {
  std::string upper(s);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper.find("TOPIC") != std::string::npos;
}

// The value of key in a struct tag of space-separated key:"value" pairs,
// read as the Go standard library reads tags: a malformed pair ends the scan.
std::optional<std::string> kafkaTagLookup(std::string_view tag, std::string_view key) {
  // Each round takes one pair off the front. With env:"X" default:"orders" and the key default,
  // the first round consumes env and its value, the second skips the space and returns orders.
  while (!tag.empty()) {
    size_t i = 0;
    while (i < tag.size() && tag[i] == ' ') ++i;
    tag.remove_prefix(i);
    if (tag.empty()) break;
    i = 0;
    while (i < tag.size() && static_cast<unsigned char>(tag[i]) > ' ' && tag[i] != ':' && tag[i] != '"' &&
           tag[i] != 0x7f) {
      ++i;
    }
    // The size test guards both reads that follow it. In bad default:"x" the name scan stops at
    // the space after bad, which is no colon, so the loop ends before default is reached.
    if (i == 0 || i + 1 >= tag.size() || tag[i] != ':' || tag[i + 1] != '"') break;
    std::string_view name = tag.substr(0, i);
    tag.remove_prefix(i + 1);
    // The tag now starts at the opening quote, so the search for the closing one begins at 1.
    i = 1;
    while (i < tag.size() && tag[i] != '"') {
      // The byte after a backslash is skipped, so an escaped quote does not end the value.
      if (tag[i] == '\\') ++i;
      ++i;
    }
    // A backslash as the last byte carries i one past the size, hence >= and not ==.
    if (i >= tag.size()) break;
    std::string_view qvalue = tag.substr(0, i + 1);
    tag.remove_prefix(i + 1);
    if (name == key) return goUnquote(qvalue);
  }
  return std::nullopt;
}

// What is known about names while one function body is read: topics maps a name to its topic text,
// ambiguous holds names dropped after a second assignment. A var or const spec writes to topics
// without looking at ambiguous.
struct kafkaBindings {
  StringMap topics;
  StringSet ambiguous;
};

bool kafkaIsProducer(std::string_view m) {
  return std::find(goKafkaProducerVerbs.begin(), goKafkaProducerVerbs.end(), m) != goKafkaProducerVerbs.end();
}
bool kafkaIsConsumer(std::string_view m) {
  return std::find(goKafkaConsumerVerbs.begin(), goKafkaConsumerVerbs.end(), m) != goKafkaConsumerVerbs.end();
}
// Methods whose bare first argument is taken as the topic. Other verbs, such as Produce, yield a
// topic only through a Topic key in a literal.
bool kafkaFirstArgMethod(std::string_view m) {
  return m == "Publish" || m == "Subscribe" || m == "Consume" || m == "ConsumeTopic" || m == "ConsumePartition";
}

// The default of env.Get("..TOPIC..", "default"), when the call is one.
std::optional<std::string> envGetTopicDefault(TSNode call, std::string_view src) {
  if (goKind(call) != "call_expression") return std::nullopt;
  TSNode fn = goField(call, "function");
  if (goKind(fn) != "selector_expression") return std::nullopt;
  if (goText(goField(fn, "field"), src) != "Get") return std::nullopt;
  TSNode operand = goField(fn, "operand");
  // The operand must be the plain identifier env, so cfg.Get(...) and a.env.Get(...) are both
  // turned down.
  if (goKind(operand) != "identifier" || goText(operand, src) != "env") return std::nullopt;
  std::vector<TSNode> args = goNamedChildren(goField(call, "arguments"));
  if (args.size() != 2 || !kafkaIsStringLit(args[0]) || !kafkaIsStringLit(args[1])) return std::nullopt;
  std::optional<std::string> key = stringLitValue(args[0], src);
  // The key is tested after decoding, so a key written as "\x54OPIC" counts as TOPIC.
  if (!key || !kafkaContainsTopicWord(*key)) return std::nullopt;
  return stringLitValue(args[1], src);
}

// Resolves three forms: a string literal, a name found in bindings, and an env.Get call with a
// topic default. Anything else, such as a concatenation or a field access, gives an empty string,
// as does an empty literal.
std::string kafkaTopicExpr(TSNode expr, const StringMap& bindings, std::string_view src) {
  expr = kafkaStripUnary(expr);
  if (kafkaIsStringLit(expr)) return stringLitValue(expr, src).value_or("");
  std::string_view k = goKind(expr);
  if (k == "identifier") {
    auto it = bindings.find(goText(expr, src));
    return it == bindings.end() ? std::string() : it->second;
  }
  if (k == "call_expression") return envGetTopicDefault(expr, src).value_or("");
  return {};
}

// The value of a "Topic" key in a composite literal, nested literals
// searched depth first; elements without keys are not searched.
std::string topicFromComposite(TSNode expr, const StringMap& bindings, std::string_view src) {
  // The keyed elements still to look at, the next one on top.
  std::vector<TSNode> work;
  auto pushLiteral = [&](TSNode n) {
    n = kafkaStripUnary(n);
    TSNode body{};
    if (goKind(n) == "composite_literal") {
      body = goField(n, "body");
    } else if (goKind(n) == "literal_value") {
      body = n;
    }
    if (ts_node_is_null(body)) return;
    std::vector<TSNode> elems = goNamedChildren(body);
    // Pushed in reverse so that the first element in the source is popped first; the first Topic
    // key that resolves decides the result.
    for (auto it = elems.rbegin(); it != elems.rend(); ++it) {
      if (goKind(*it) == "keyed_element") work.push_back(*it);
    }
  };
  pushLiteral(expr);
  while (!work.empty()) {
    TSNode kv = work.back();
    work.pop_back();
    TSNode key = kafkaUnwrapElement(goField(kv, "key"));
    TSNode value = kafkaUnwrapElement(goField(kv, "value"));
    if (goKind(key) == "identifier" && goText(key, src) == "Topic") {
      std::string t = kafkaTopicExpr(value, bindings, src);
      if (!t.empty()) return t;
    }
    // Reached for other keys and for a Topic that did not resolve. The nested elements land on top
    // of the stack, so they are looked at before the remaining siblings.
    pushLiteral(value);
  }
  return {};
}

// A Topic key inside any argument wins over a bare first argument: Publish("a", Msg{Topic: "b"})
// gives b, because the literals of all arguments are searched before the first one is read as an
// expression.
std::string kafkaCallTopic(TSNode call, std::string_view method, const StringMap& bindings, std::string_view src) {
  std::vector<TSNode> args = kafkaArgs(call);
  for (TSNode a : args) {
    std::string t = topicFromComposite(a, bindings, src);
    if (!t.empty()) return t;
  }
  if (args.empty() || !kafkaFirstArgMethod(method)) return {};
  return kafkaTopicExpr(args.front(), bindings, src);
}

}  // namespace

// Trimming serves the check only; the caller keeps its own text. At most 249 bytes pass, which is
// Kafka's own limit on topic names, and an inner space or path-like character rejects the name.
bool plausibleKafkaTopic(std::string_view topic) {
  std::string_view t = base::trim_space(topic);
  if (t.empty() || t.size() >= 250) return false;
  return t.find_first_of(" /\\:?#") == std::string_view::npos;
}

namespace {

// Binds the names of one var or const spec that have values of their own.
void collectKafkaValueSpec(TSNode spec, StringMap& bindings, std::string_view src) {
  std::vector<TSNode> names = goFieldChildren(spec, "name");
  std::vector<TSNode> values = goNamedChildren(goField(spec, "value"));
  // Names and values pair up by position. Names bound earlier can be used by later ones: after a =
  // "x", the spec b = a binds b to x as well.
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    std::string t = kafkaTopicExpr(values[i], bindings, src);
    if (!t.empty()) bindings[std::string(goText(names[i], src))] = std::move(t);
  }
}

// Reads the top-level specs in source order, descending into grouped declarations, so a constant
// that refers to another resolves only if the other stands above it.
StringMap kafkaPackageStringBindings(const goFile& file) {
  StringMap bindings;
  for (TSNode decl : goNamedChildren(file.root())) {
    std::string_view k = goKind(decl);
    if (k != "var_declaration" && k != "const_declaration") continue;
    tsutil::Preorder(decl, [&](TSNode n) {
      std::string_view nk = goKind(n);
      if (nk == "var_spec" || nk == "const_spec") collectKafkaValueSpec(n, bindings, file.src);
      return tsutil::Visit::kDescend;
    });
  }
  return bindings;
}

// Extends the bindings from one function body; a name assigned two
// different topics becomes ambiguous and is never bound by an assignment
// again.
void kafkaCollectBodyBindings(TSNode body, kafkaBindings& b, std::string_view src) {
  // The whole body is read before any of its calls is resolved, so a reassignment further down
  // also affects a call above it.
  tsutil::Preorder(body, [&](TSNode n) {
    std::string_view k = goKind(n);
    if (k == "var_spec" || k == "const_spec") {
      collectKafkaValueSpec(n, b.topics, src);
      return tsutil::Visit::kDescend;
    }
    if (k != "assignment_statement" && k != "short_var_declaration") return tsutil::Visit::kDescend;
    std::vector<TSNode> left = goNamedChildren(goField(n, "left"));
    std::vector<TSNode> right = goNamedChildren(goField(n, "right"));
    for (size_t i = 0; i < left.size() && i < right.size(); ++i) {
      // Only plain names are bound; targets such as s.topic or m[k] are passed over.
      if (goKind(left[i]) != "identifier") continue;
      std::string name(goText(left[i], src));
      if (b.ambiguous.count(name)) continue;
      std::string t = kafkaTopicExpr(right[i], b.topics, src);
      if (t.empty()) continue;
      auto it = b.topics.find(name);
      // The first assignment binds the name. A second one that resolves drops it, even when it
      // repeats the same topic, and a binding inherited from package level already counts as the
      // first.
      if (it == b.topics.end()) {
        b.topics.emplace(std::move(name), std::move(t));
      } else {
        b.topics.erase(it);
        b.ambiguous.insert(std::move(name));
      }
    }
    return tsutil::Visit::kDescend;
  });
}

// Builds the part that defaults and calls have in common; callers add source and, for calls, the
// role, operation, method and symbol.
facts::Fact kafkaTopicFact(std::string name, std::string_view rel, int line, std::string_view pkgDir) {
  facts::Fact f;
  f.kind = "storage";
  f.name = std::move(name);
  f.file = rel;
  f.line = line;
  f.SetProp("storage_kind", "topic");
  f.SetProp("messaging", "kafka");
  f.SetProp("language", "go");
  f.AddRelation("declares", std::string(pkgDir));
  return f;
}

bool importsKafkaClient(const goFile& file) {
  bool found = false;
  for (TSNode decl : goNamedChildren(file.root())) {
    if (goKind(decl) != "import_declaration") continue;
    tsutil::Preorder(decl, [&](TSNode n) {
      if (found || goKind(n) != "import_spec") return tsutil::Visit::kDescend;
      std::optional<std::string> path = stringLitValue(goField(n, "path"), file.src);
      // A substring of the import path is enough, so github.com/segmentio/kafka-go and
      // github.com/IBM/sarama both match without a list of clients.
      if (path && (path->find("kafka") != std::string::npos || path->find("sarama") != std::string::npos)) {
        found = true;
      }
      return tsutil::Visit::kDescend;
    });
  }
  return found;
}

FactVec extractKafkaOperationFacts(const goPosTable& pos, const goFile& file, std::string_view rel,
                                   std::string_view pkgDir) {
  FactVec out;
  if (!importsKafkaClient(file)) return out;
  const std::string_view src = file.src;
  const StringMap pkgBindings = kafkaPackageStringBindings(file);
  // Shared by all functions of the file, as the key holds topic, operation and line but not the
  // function.
  StringSet seen;
  for (TSNode decl : goNamedChildren(file.root())) {
    std::string_view k = goKind(decl);
    if (k != "function_declaration" && k != "method_declaration") continue;
    TSNode body = goField(decl, "body");
    if (ts_node_is_null(body)) continue;
    // Each function starts from a fresh copy of the package bindings, so a local name in one body
    // cannot resolve a call in another.
    kafkaBindings b{pkgBindings, {}};
    kafkaCollectBodyBindings(body, b, src);

    std::string symbol(pkgDir);
    symbol += '.';
    if (k == "method_declaration") {
      // Only the first receiver parameter adds its type, giving internal/orders.Service.Run for a
      // method Run on *Service; a plain function gets no middle part.
      for (TSNode p : goNamedChildren(goField(decl, "receiver"))) {
        std::string_view pk = goKind(p);
        if (pk == "parameter_declaration" || pk == "variadic_parameter_declaration") {
          symbol += typeExprToString(goField(p, "type"), src);
          symbol += '.';
          break;
        }
      }
    }
    symbol += goText(goField(decl, "name"), src);

    // The walk enters function literals too, so a call inside go func() {...}() is credited to the
    // enclosing declaration.
    tsutil::Preorder(body, [&](TSNode n) {
      if (goKind(n) != "call_expression") return tsutil::Visit::kDescend;
      TSNode fn = goField(n, "function");
      if (goKind(fn) != "selector_expression") return tsutil::Visit::kDescend;
      const std::string method(goText(goField(fn, "field"), src));
      // Producer verbs are tested first, so a method listed under both roles would count as a
      // producer. The object the method is called on is not examined.
      const bool producer = kafkaIsProducer(method);
      if (!producer && !kafkaIsConsumer(method)) return tsutil::Visit::kDescend;
      std::string topic = kafkaCallTopic(n, method, b.topics, src);
      if (topic.empty() || !plausibleKafkaTopic(topic)) return tsutil::Visit::kDescend;
      const int line = pos.LineOf(file, n);
      const std::string_view op = producer ? "publish" : "subscribe";
      std::string key = topic;
      // The zero bytes keep topic, operation and line apart in the key. Two equal publishes on one
      // line make one fact, on two lines two.
      key += '\0';
      key += op;
      key += '\0';
      key += std::to_string(line);
      if (!seen.insert(std::move(key)).second) return tsutil::Visit::kDescend;
      facts::Fact f = kafkaTopicFact(topic, rel, line, pkgDir);
      f.SetProp("messaging_role", producer ? "producer" : "consumer");
      f.SetProp("messaging_operation", op);
      f.SetProp("source", "go-kafka-call");
      f.SetProp("code_symbol", symbol);
      f.SetProp("call", method);
      out.push_back(std::move(f));
      return tsutil::Visit::kDescend;
    });
  }
  return out;
}

}  // namespace

namespace {

// Whether word stands in text as a whole identifier (no letter, digit or
// '_' right before or after it).
bool kafkaHasWord(std::string_view text, std::string_view word) {
  auto identByte = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // A rejected match moves the search on by one byte: in "cfgenv env" the hit at 3 follows a
  // letter, the one at 7 stands alone.
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !identByte(text[at - 1])) && (end == text.size() || !identByte(text[end]))) return true;
  }
  return false;
}

// Whether the file's text can hold a topic default at all: a field whose
// name ends in "Topic", or a call env.Get (the identifier env). A file
// without either is not walked for them.
bool kafkaMayHoldTopicDefaults(std::string_view src) {
  // Must not miss a file that has defaults. A call may be split over lines and its key may be
  // escaped, so env and Get are looked for separately and TOPIC not at all. A needless yes costs
  // only a walk.
  return src.find("Topic") != std::string_view::npos ||
         (src.find("Get") != std::string_view::npos && kafkaHasWord(src, "env"));
}

}  // namespace

FactVec extractKafkaFacts(const goPosTable& pos, const goFile& file, std::string_view rel,
                          std::string_view pkgDir) {
  FactVec out;
  // Skips the walk for defaults only; calls with literal topics can still be present.
  if (!kafkaMayHoldTopicDefaults(file.src)) return extractKafkaOperationFacts(pos, file, rel, pkgDir);
  const std::string_view src = file.src;
  StringSet seen;
  // Keeps the first default for each trimmed topic name, whichever of the two sources it comes
  // from. Calls use their own set, so one topic can appear both as a default and as a call.
  auto report = [&](std::string_view value, int line, std::string_view source) {
    std::string topic(base::trim_space(value));
    if (topic.empty() || seen.count(topic)) return;
    seen.insert(topic);
    facts::Fact f = kafkaTopicFact(std::move(topic), rel, line, pkgDir);
    f.SetProp("source", source);
    out.push_back(std::move(f));
  };
  tsutil::Preorder(file.root(), [&](TSNode n) {
    std::string_view k = goKind(n);
    if (k == "field_declaration") {
      TSNode tag = goField(n, "tag");
      if (ts_node_is_null(tag)) return tsutil::Visit::kDescend;
      TSNode first{};
      bool topicName = false;
      for (TSNode name : goFieldChildren(n, "name")) {
        if (ts_node_is_null(first)) first = name;
        std::string_view text = goText(name, src);
        // The length test comes first because size() - 5 would wrap around for a shorter name.
        if (text.size() >= 5 && text.substr(text.size() - 5) == "Topic") topicName = true;
      }
      if (!topicName) return tsutil::Visit::kDescend;
      std::optional<std::string> tagText = stringLitValue(tag, src);
      if (!tagText) return tsutil::Visit::kDescend;
      std::optional<std::string> def = kafkaTagLookup(*tagText, "default");
      // With several names in one field the fact gets the line of the first, even if a later one
      // ends in Topic.
      if (def && !def->empty()) report(*def, pos.LineOf(file, first), "config_default");
    } else if (k == "call_expression") {
      std::optional<std::string> def = envGetTopicDefault(n, src);
      if (def) report(*def, pos.LineOf(file, n), "env_default");
    }
    return tsutil::Visit::kDescend;
  });
  // Call facts come after all defaults, whatever their lines.
  for (facts::Fact& f : extractKafkaOperationFacts(pos, file, rel, pkgDir)) out.push_back(std::move(f));
  return out;
}

}  // namespace tarvo::goextractor
