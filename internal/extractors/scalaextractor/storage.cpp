// Storage facts of a Scala file: Slick table classes
// (extends Table[User](tag, "users")), found by a pattern over the bytes
// of every file, and string constants named like a topic, stream or queue
// in files that use a messaging library.
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "internal/extractors/scalaextractor/dsl.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::scalaextractor {

namespace {

// Matched as case-sensitive substrings of the whole source, so a short entry also hits inside a
// longer word: "jms" is found in "jmsx". The dot in "kafka." keeps a bare "kafka" from counting.
constexpr std::array<std::string_view, 12> messagingImports = {"org.apache.kafka",
                                                               "kafka.",
                                                               "fs2.kafka",
                                                               "akka.kafka",
                                                               "org.apache.pekko.kafka",
                                                               "pulsar",
                                                               "com.sksamuel.avro4s",
                                                               "amqp",
                                                               "rabbitmq",
                                                               "jms",
                                                               "software.amazon.awssdk.services.sqs",
                                                               "software.amazon.awssdk.services.sns"};

// Byte by byte (Latin-1), so that any file matches whatever its encoding.
const RE2& slickTableDecl() {
  static const RE2 re = [] {
    RE2::Options opts;
    // With UTF-8, RE2 would not match an invalid byte such as a lone 0xE9 inside a table name.
    opts.set_encoding(RE2::Options::EncodingLatin1);
    opts.set_log_errors(false);
    // Table must follow extends directly, and [^\]]* stops at the first closing bracket, so
    // Table[Map[K, V]] fails at its second one. Group 1 needs at least one byte, so an empty table
    // name gives no match.
    return RE2(R"re(extends\s+Table\s*\[[^\]]*\]\s*\(\s*\w+\s*,\s*"([^"]+)")re", opts);
  }();
  return re;
}

// The name ends in "topic", "stream" or "queue", in any case.
bool topicValName(std::string_view name) {
  for (const std::string_view suffix : {std::string_view("topic"), std::string_view("stream"),
                                        std::string_view("queue")}) {
    // Without this check the subtraction below would wrap around for a short name, and substr
    // would throw.
    if (name.size() < suffix.size()) continue;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    // Only the name's letters are lowered, since the suffixes are lower case already: DLQ_QUEUE
    // has the tail QUEUE, which equals queue.
    if (std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
        })) {
      return true;
    }
  }
  return false;
}

void storageSlickTables(dslWalker& w) {
  // Every match names "Table": most files are passed over without running
  // the pattern.
  if (w.src.find("Table") == std::string_view::npos) return;
  const scalaTexts& T = scalaT();
  const dslTexts& D = dslT();
  // A view of the same bytes as w.src, so subtracting the data pointers below gives an offset in
  // the source.
  const re2::StringPiece whole(w.src.data(), w.src.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  size_t counted = 0;
  int line = 1;
  while (pos < w.src.size() &&
         slickTableDecl().Match(whole, pos, w.src.size(), RE2::UNANCHORED, groups, 2)) {
    const size_t start = static_cast<size_t>(groups[0].data() - w.src.data());
    // Counts only the newlines since the previous match's start, so the file is gone over once in
    // total. The line is that of the word extends, even when the table name stands lines further
    // down.
    line += static_cast<int>(std::count(w.src.begin() + counted, w.src.begin() + start, '\n'));
    counted = start;
    facts::Fact& f = w.emit(T.storage, std::string_view(groups[1].data(), groups[1].size()), line);
    scalaSetProp(f, T.language, T.scala);
    scalaSetProp(f, D.storageKind, D.table);
    scalaSetProp(f, D.framework, D.slick);
    // Resumes after the whole match, while counted stays at its start, so that newlines inside a
    // match spread over several lines are added for the next one.
    pos = start + groups[0].size();
  }
}

}  // namespace

bool importsMessaging(std::string_view src) {
  return std::any_of(messagingImports.begin(), messagingImports.end(),
                     [&](std::string_view text) { return src.find(text) != std::string_view::npos; });
}

// Accepts 1 to 200 bytes. The barred characters rule out phrases, paths, URLs and host:port
// values; a dot is refused only in front, so "x." passes.
bool plausibleTopicName(std::string_view literal) {
  return !literal.empty() && literal.size() <= 200 && literal.find_first_of(" /\\:?#") == std::string_view::npos &&
         !literal.starts_with('.');
}

// Gives the declared name and the unquoted literal, or a pair of empty views when the definition
// has another shape; callers test for emptiness.
std::pair<std::string_view, std::string_view> dslWalker::valNameAndLiteral(TSNode definition) const {
  const scalaKindSets& K = scalaK();
  const scalaFieldIds& F = scalaF();
  TSNode name = scalaField(definition, F.pattern);
  if (ts_node_is_null(name)) name = scalaField(definition, F.name);
  // A tuple pattern such as (aTopic, bTopic) is not a single identifier and ends here.
  if (!K.identifier.Has(name)) return {};
  const TSNode value = scalaField(definition, F.value);
  if (!K.string.Has(value)) return {};
  const std::string_view literal = text(value);
  // A dollar sign drops the literal even in a plain string, so "a$b" is not taken.
  if (literal.find('$') != std::string_view::npos) return {};
  return {text(name), dslTrimQuotes(literal)};
}

FactVec extractTopics(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir) {
  if (ts_node_is_null(root) || !importsMessaging(src)) return {};
  const scalaKindSets& K = scalaK();
  const scalaTexts& T = scalaT();
  const dslTexts& D = dslT();
  dslWalker w(src, relFile, dir);
  tsutil::Preorder(root, [&](TSNode n) {
    if (K.val_definition.Has(n) || K.var_definition.Has(n)) {
      const auto [name, literal] = w.valNameAndLiteral(n);
      if (!name.empty() && !literal.empty() && topicValName(name) && plausibleTopicName(literal)) {
        facts::Fact& f = w.emit(T.storage, literal, scalaLine(n));
        scalaSetProp(f, T.language, T.scala);
        scalaSetProp(f, D.storageKind, D.topic);
        scalaSetProp(f, D.messaging, D.kafka);
        scalaSetProp(f, T.source, D.topicConst);
        scalaSetProp(f, D.declaredAs, name);
      }
    }
    // Descends below definitions too, so a val inside a method of a nested class is found.
    return tsutil::Visit::kDescend;
  });
  // A member of a local is not moved implicitly on return; without std::move the vector would be
  // copied.
  return std::move(w.out);
}

// Tables come first, then topics, each group in source order. The table scan reads only bytes, so
// a null root costs the topics but not the tables.
FactVec extractStorage(TSNode root, std::string_view src, std::string_view relFile, std::string_view dir) {
  dslWalker w(src, relFile, dir);
  storageSlickTables(w);
  FactVec topics = extractTopics(root, src, relFile, dir);
  for (facts::Fact& f : topics) w.out.push_back(std::move(f));
  return std::move(w.out);
}

}  // namespace tarvo::scalaextractor
