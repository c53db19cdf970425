/*
 * Turns AsyncAPI documents, in YAML or JSON, into storage facts, one for each distinct channel,
 * role and operation id in a file. Extraction filters the walked files by extension, then by a
 * look at their first bytes, and only then decodes them in full. The major version picks one of
 * two readers, and both fill the same operation record, so the facts are built in one place. A
 * single refResolver serves a whole document, and each resolve call is given the file its value
 * came from, because a reference may have led elsewhere.
 */
#include "internal/extractors/asyncapiextractor/asyncapi.h"

#include <charconv>
#include <set>
#include <tuple>
#include <utility>

#include "internal/base/log.h"
#include "internal/base/path.h"
#include "internal/base/utf8.h"
#include "internal/extractors/asyncapiextractor/decode.h"
#include "internal/extractors/detectnames/detectnames.h"
#include "internal/factpath/factpath.h"

namespace tarvo::asyncapiextractor {
namespace {

// Asked of directories below the root only: a checkout that lives in a
// directory named "build" or "backstage" is still read.
constexpr std::string_view kAsyncSkipDirs[] = {"log",    "tmp",     ".git",     "build",     ".build",      ".tarvo",
                                               "vendor", ".gradle", "testdata", "backstage", "node_modules"};

// A missing key and a value that is not a list both give an empty result, so callers pass the
// looked-up member without checking it. Items without text are dropped.
std::vector<std::string> asyncStringList(const base::Value* v) {
  std::vector<std::string> out;
  const base::ValueList* l = v == nullptr ? nullptr : v->as_list();
  if (l == nullptr) return out;
  for (const base::Value& item : *l) {
    if (std::string s = stringValue(&item); !s.empty()) out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::string> tagNames(const base::Value* v) {
  std::vector<std::string> out;
  const base::ValueList* l = v == nullptr ? nullptr : v->as_list();
  if (l == nullptr) return out;
  for (const base::Value& item : *l) {
    if (std::string s = memberText(item.as_map(), "name"); !s.empty()) out.push_back(std::move(s));
  }
  return out;
}

// With section "servers", an item {"$ref": "#/servers/prod"} gives "prod". Inline items and
// references to another section or file have no local name and are dropped, so the result can be
// shorter than the list.
std::vector<std::string> refNames(const base::Value* v, std::string_view section) {
  std::vector<std::string> out;
  const base::ValueList* l = v == nullptr ? nullptr : v->as_list();
  if (l == nullptr) return out;
  for (const base::Value& item : *l) {
    if (std::string s = localRefName(memberText(item.as_map(), "$ref"), section); !s.empty()) {
      out.push_back(std::move(s));
    }
  }
  return out;
}

// Fills the part both versions share. Channel, role, action and servers are left to the caller,
// because the two versions keep them in different places. opFile must be the file that holds op,
// since the message's references are resolved against it.
operation makeOperation(const base::ValueMap* op, std::string_view opFile, refResolver& r) {
  operation o;
  o.id = memberText(op, "operationId");
  o.summary = memberText(op, "summary");
  o.description = memberText(op, "description");
  o.tags = tagNames(member(op, "tags"));
  const base::Value* message = member(op, "message");
  // An explicit null counts as no message, so the "messages" list below still gets its turn. Only
  // the first entry of that list is used.
  if (message != nullptr && message->is_null()) message = nullptr;
  if (message == nullptr) {
    if (const base::Value* list = member(op, "messages")) {
      if (const base::ValueList* l = list->as_list(); l != nullptr && !l->empty()) message = &l->front();
    }
  }
  o.info = messageInfoFor(message, opFile, r);
  o.message = o.info.name;
  o.contentType = o.info.contentType;
  return o;
}

// An empty value sets no property, so readers of the fact can take a present key to mean there is
// text.
void asyncSetText(facts::Fact& f, std::string_view key, const std::string& v) {
  if (!v.empty()) f.SetProp(key, base::Value(std::string_view(v)));
}

}  // namespace

// "2.6.0" gives 2 and "+3.0" gives 3. Text that is not a whole number before the first dot, such
// as "v3" or "3x", gives 0, which parseFile then reads in the 2.x form.
int asyncAPIMajor(std::string_view version) {
  std::string_view t = base::trim_space(version);
  t = t.substr(0, t.find('.'));
  // std::from_chars takes no leading plus, so it is removed by hand.
  if (t.starts_with('+')) t.remove_prefix(1);  // as a decimal reader takes "+3"
  int major = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), major);
  // The end pointer is compared because from_chars stops without an error at the first character
  // that is no digit.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return 0;
  return major;
}

// For "#/servers/prod" and section "servers", the prefix is cut and "/prod" is handed on, with its
// slash put back. A reference into another section or another file gives an empty string.
std::string localRefName(std::string_view ref, std::string_view section) {
  const std::string prefix = "#/" + std::string(section) + "/";
  if (!ref.starts_with(prefix)) return {};
  // The whole rest is the name: one escaped segment.
  return refTail("/" + std::string(ref.substr(prefix.size())));
}

std::vector<std::string> walkDocuments(std::string_view root) {
  return detectnames::WalkSkipping(std::string(root),
                                   std::span<const std::string_view>(std::begin(kAsyncSkipDirs), std::end(kAsyncSkipDirs)));
}

// The dot is searched in the last path segment only, so "api.v2/spec" has no extension. The
// extension is lowered first, which lets "API.YAML" through.
bool isCandidate(std::string_view path) {
  const std::string_view base = detectnames::Base(path);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string ext = base::ascii_lower(base.substr(dot));
  return ext == ".yml" || ext == ".yaml" || ext == ".json";
}

// A cheap filter that spares most files a full decode. It looks for the plain YAML key and the
// quoted JSON key in the first 4096 bytes, so a key that starts later leaves the file out. A hit
// may be a mere mention; the decoding callers settle that.
bool hasAsyncAPIContent(std::string_view root, std::string_view rel) {
  auto head = factpath::ReadPrefixInRoot(root, rel, 4096);
  if (!head.ok()) return false;
  return head->find("asyncapi:") != std::string::npos || head->find("\"asyncapi\"") != std::string::npos;
}

// Detect needs this stricter test: a file that only mentions the word must not switch the
// extractor on. The prefix check runs first so that few files are read whole.
bool hasAsyncAPIRoot(std::string_view root, std::string_view rel) {
  if (!hasAsyncAPIContent(root, rel)) return false;
  auto text = factpath::ReadInRootAtMost(root, rel, detectnames::kMaxDocumentBytes);
  if (!text.ok()) return false;
  auto doc = DecodeDocument(*text);
  return doc.ok() && !memberText(doc->as_map(), "asyncapi").empty();
}

base::Result<bool> Extractor::Detect(std::string_view root) {
  for (const std::string& rel : walkDocuments(root)) {
    if (isCandidate(rel) && hasAsyncAPIRoot(root, rel)) return true;
  }
  return false;
}

std::map<std::string, std::string> serverProtocols(const base::ValueMap* servers, std::string_view path,
                                                   refResolver& r) {
  std::map<std::string, std::string> out;
  if (servers == nullptr) return out;
  for (const auto& [name, value] : *servers) {
    const Resolved s = r.resolve(&value, path);
    // A server without a protocol is kept with an empty text, so code that reads this map has to
    // check for that.
    out[std::string(name.view())] = base::ascii_lower(memberText(s.map, "protocol"));
  }
  return out;
}

// Gives a protocol only when the listed servers agree. "Kafka" and "kafka" fold to one entry and
// give "kafka"; "kafka" with "amqp" gives an empty string. Servers that state none are ignored.
std::string referencedServerProtocol(const base::Value* servers, std::string_view path, refResolver& r) {
  const base::ValueList* l = servers == nullptr ? nullptr : servers->as_list();
  if (l == nullptr) return {};
  std::set<std::string> found;
  for (const base::Value& item : *l) {
    const Resolved s = r.resolve(&item, path);
    if (std::string p = base::ascii_lower(memberText(s.map, "protocol")); !p.empty()) found.insert(std::move(p));
  }
  return found.size() == 1 ? *found.begin() : std::string();
}

// In this form the operations sit inside the channel, whose key is the channel name. One channel
// gives up to two records, publish before subscribe.
std::vector<operation> operationsV2(const base::ValueMap* channels, std::string_view path, refResolver& r) {
  std::vector<operation> out;
  if (channels == nullptr) return out;
  for (const auto& [key, value] : *channels) {
    const Resolved ch = r.resolve(&value, path);
    if (ch.map == nullptr || ch.map->empty()) continue;
    const std::vector<std::string> servers = asyncStringList(member(ch.map, "servers"));
    for (std::string_view action : {"publish", "subscribe"}) {
      // The lookup starts from ch.file, not path: if the channel was itself a reference, its inner
      // references are relative to the file it led to.
      const Resolved op = r.resolve(member(ch.map, action), ch.file);
      if (op.map == nullptr || op.map->empty()) continue;
      operation o = makeOperation(op.map, op.file, r);
      o.channel = std::string(key.view());
      o.role = action == "publish" ? "producer" : "consumer";
      o.action = std::string(action);
      o.serverNames = servers;
      out.push_back(std::move(o));
    }
  }
  return out;
}

// Here the operations stand at the top level and point to their channel, so the channel is
// resolved from the operation, and its servers from the channel.
std::vector<operation> operationsV3(const base::ValueMap& doc, std::string_view path, refResolver& r) {
  std::vector<operation> out;
  const base::Value* ops = doc.find("operations");
  const base::ValueMap* opsMap = ops == nullptr ? nullptr : ops->as_map();
  if (opsMap == nullptr) return out;
  for (const auto& [key, value] : *opsMap) {
    const Resolved op = r.resolve(&value, path);
    if (op.map == nullptr) continue;
    operation o = makeOperation(op.map, op.file, r);
    o.action = base::ascii_lower(memberText(op.map, "action"));
    // Any other action leaves the role empty, and parseFile then drops the operation.
    o.role = o.action == "send" ? "producer" : o.action == "receive" ? "consumer" : "";
    const base::Value* channelValue = member(op.map, "channel");
    const Resolved ch = r.resolve(channelValue, op.file);
    o.channel = memberText(ch.map, "address");
    // Without an address the channel is named by its key: {"$ref": "#/channels/signup"} gives
    // "signup". The name is taken from the reference as written, since the resolved map does not
    // carry it.
    if (o.channel.empty()) {
      const base::ValueMap* given = channelValue == nullptr ? nullptr : channelValue->as_map();
      o.channel = localRefName(memberText(given, "$ref"), "channels");
    }
    o.serverNames = refNames(member(ch.map, "servers"), "servers");
    // Resolving the servers directly also covers those that are not in this document's own server
    // map. If they disagree this stays empty, and parseFile falls back to serverNames.
    o.protocol = referencedServerProtocol(member(ch.map, "servers"), ch.file, r);
    // The key stands in for a missing id, which keeps two operations on one channel and role apart
    // when parseFile removes duplicates.
    if (o.id.empty()) o.id = std::string(key.view());
    out.push_back(std::move(o));
  }
  return out;
}

base::Result<plugin::FactList> parseFile(std::string_view root, std::string_view rel) {
  auto text = factpath::ReadInRootAtMost(root, rel, detectnames::kMaxDocumentBytes);
  if (!text.ok()) return text.error();
  auto decoded = DecodeDocument(*text);
  if (!decoded.ok()) return base::Error::wrap("parsing yaml/json", decoded.error());
  const base::Value docValue = *decoded;
  // doc refers into docValue, so docValue has to stay alive to the end of the function. The
  // dereference relies on a successful decode giving a map at the top.
  const base::ValueMap& doc = *docValue.as_map();
  const std::string version = memberText(&doc, "asyncapi");
  if (version.empty()) return base::Error("not an AsyncAPI spec (missing asyncapi field)");
  const std::string path = base::path::clean(rel);
  refResolver r(root, path, docValue);

  const base::Value* serversValue = doc.find("servers");
  const std::map<std::string, std::string> protocols =
      serverProtocols(serversValue == nullptr ? nullptr : serversValue->as_map(), path, r);
  // Collects the different protocols in the document; it matters only when there is exactly one.
  std::set<std::string> distinct;
  for (const auto& [name, p] : protocols) {
    if (!p.empty()) distinct.insert(p);
  }
  const std::string defaultContentType = memberText(&doc, "defaultContentType");

  std::vector<operation> ops;
  // Only major 3 takes the new layout; every other number, and the 0 of an unreadable version, is
  // read by channels.
  if (asyncAPIMajor(version) == 3) {
    ops = operationsV3(doc, path, r);
  } else {
    const base::Value* channels = doc.find("channels");
    ops = operationsV2(channels == nullptr ? nullptr : channels->as_map(), path, r);
  }

  plugin::FactList out;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  const std::string dir = base::path::dir(path);
  for (const operation& o : ops) {
    if (o.channel.empty() || o.role.empty()) continue;
    // The first operation with a given channel, role and id wins. The set lives for one file, so
    // the same operation in two files gives two facts.
    if (!seen.emplace(o.channel, o.role, o.id).second) continue;
    facts::Fact f;
    f.kind = "storage";
    f.name = o.channel;
    f.file = path;
    f.SetProp("storage_kind", "topic");
    f.SetProp("messaging_role", base::Value(std::string_view(o.role)));
    f.SetProp("asyncapi_action", base::Value(std::string_view(o.action)));
    f.SetProp("asyncapi_version", base::Value(std::string_view(version)));
    f.SetProp("messaging_operation", o.role == "producer" ? "publish" : "subscribe");
    f.SetProp("source", "asyncapi");
    f.SetProp("language", "asyncapi");
    f.SetProp("spec_file", base::Value(std::string_view(path)));
    // The protocol is taken from the nearest source: the operation's own, then the first named
    // server that states one, then the document's sole protocol. With servers on kafka and mqtt
    // and none named, it stays empty and no "messaging" property is set.
    std::string protocol = o.protocol;
    if (protocol.empty()) {
      for (const std::string& s : o.serverNames) {
        auto it = protocols.find(s);
        if (it != protocols.end() && !it->second.empty()) {
          protocol = it->second;
          break;
        }
      }
    }
    if (protocol.empty() && distinct.size() == 1) protocol = *distinct.begin();
    asyncSetText(f, "messaging", protocol);
    asyncSetText(f, "operationId", o.id);
    asyncSetText(f, "summary", o.summary);
    asyncSetText(f, "description", o.description);
    if (!o.tags.empty()) {
      base::StringList tags(o.tags.begin(), o.tags.end());
      f.SetProp("tags", base::Value(std::move(tags)));
    }
    asyncSetText(f, "message", o.message);
    asyncSetText(f, "message_schema", o.info.schemaName);
    asyncSetText(f, "message_schema_digest", o.info.schemaDigest);
    asyncSetText(f, "schema_format", o.info.schemaFormat);
    // The document's default applies only where the message names no content type.
    asyncSetText(f, "content_type", o.contentType.empty() ? defaultContentType : o.contentType);
    f.AddRelation("declares", dir);
    out.push_back(std::move(f));
  }
  return out;
}

base::Result<plugin::FactList> Extractor::Extract(const base::Context& ctx, std::string_view root,
                                                  const plugin::FileList& /*files*/) {
  plugin::FactList out;
  for (const std::string& rel : walkDocuments(root)) {
    if (auto err = ctx.err()) return *err;
    // The light check is enough here, because parseFile decodes the file anyway and rejects one
    // without an asyncapi field. Calling hasAsyncAPIRoot would decode each document twice.
    if (!isCandidate(rel) || !hasAsyncAPIContent(root, rel)) continue;
    auto got = parseFile(root, rel);
    // One bad document is logged and passed over, so the facts of the others survive. Only a
    // context error ends the run, and it discards what was gathered.
    if (!got.ok()) {
      base::logf("[asyncapi-extractor] skipping {}: {}", rel, got.error().message());
      continue;
    }
    for (facts::Fact& f : *got) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace tarvo::asyncapiextractor
