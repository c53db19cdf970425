// What the usage and live-instance files share: the tool maps and the
// instants of their JSON, and the listing of their directories. Included by this package's .cpp files only (it names
// simdjson).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/json_simd.h"
#include "internal/base/json_writer.h"
#include "pkg/status/timestamp.h"
#include "pkg/status/value.h"

namespace tarvo::status {

struct StatusInfo;

// A map of tool name to integer in key order ({} when empty).
void writeCounts(base::JsonWriter& w, std::string_view key, const ToolCounts& counts);
void writeCountsOmitEmpty(base::JsonWriter& w, std::string_view key, const ToolCounts& counts);
void writeTimestamp(base::JsonWriter& w, std::string_view key, const Timestamp& t);

// Fill a field from a member's value; a null empties it (or leaves the time
// unset), a value of another type is an error naming the field.
base::Status decodeCounts(simdjson::dom::element e, std::string_view field, ToolCounts& out);
base::Status decodeTimestamp(simdjson::dom::element e, std::string_view field, Timestamp& out);

// Adds every count of from into into.
void addCounts(ToolCounts& into, const ToolCounts& from);

// A usage file's record, decoded with the caller's parser.
base::Result<StatusInfo> decodeStatus(base::JsonDocParser& parser, std::string_view text);

// The records of a directory: its regular files whose names end exactly in
// ".json" (not ".JSON", not a directory named so), as paths in name order.
// The error is the directory's own.
base::Result<std::vector<std::string>> jsonFilesIn(const std::string& dir);

// The object at the top of a document, or the error of a document that is
// not one.
base::Result<simdjson::dom::object> topObject(base::JsonDocParser& parser, std::string_view text);

}  // namespace tarvo::status
