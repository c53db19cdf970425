/*
 * Turns an operation's message value into its name, content type, format and payload digest,
 * following references through the caller's resolver and hashing the payload's JSON text.
 */
#include <string>

#include "internal/base/json_writer.h"
#include "internal/base/sha256.h"
#include "internal/extractors/asyncapiextractor/refs.h"

namespace tarvo::asyncapiextractor {

std::string schemaDigest(const base::ValueMap& payload) {
  std::string text;
  base::JsonWriter w(text);
  w.value(payload);
  if (!w.ok()) return {};
  return base::sha256_hex(text);
}

messageInfo messageInfoFor(const base::Value* message, std::string_view file, refResolver& r) {
  messageInfo info;
  const base::ValueMap* given = message == nullptr ? nullptr : message->as_map();
  // Kept because a reference that cannot be followed leaves firstRef empty, though its tail can
  // still name the message.
  const std::string direct = memberText(given, "$ref");
  Resolved msg = r.resolve(message, file);
  if (const base::Value* oneOf = member(msg.map, "oneOf")) {
    if (const base::ValueList* alts = oneOf->as_list(); alts != nullptr && !alts->empty()) {
      // Relative to the file where the oneOf was found, which may differ from the caller's.
      msg = r.resolve(&alts->front(), msg.file);
    }
  }
  info.name = memberText(msg.map, "name");
  if (info.name.empty()) info.name = refTail(msg.firstRef);
  if (info.name.empty()) info.name = refTail(direct);
  info.contentType = memberText(msg.map, "contentType");
  info.schemaFormat = memberText(msg.map, "schemaFormat");
  const Resolved payload = r.resolve(member(msg.map, "payload"), msg.file);
  // An unnamed message or an empty payload leaves both schema fields empty.
  if (payload.map != nullptr && !payload.map->empty() && !info.name.empty()) {
    info.schemaDigest = schemaDigest(*payload.map);
    info.schemaName = payload.file + "#/messages/" + info.name;
  }
  return info;
}

}  // namespace tarvo::asyncapiextractor
