/*
 * Writes an Impact, with its routes and callers, as JSON objects whose members come in the order
 * of the calls here. The Impact overload writes the object and passes its two lists of structs to
 * write_list, while lists of plain strings go through one helper. The expected text in the tests
 * depends on this order.
 */
#include "internal/endpoint/endpoint.h"

namespace tarvo::endpoint {

namespace {

void StringsOmitEmpty(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& list) {
  // Leaves before the key is written, since a key without a value would break the object.
  if (list.empty()) return;
  w.key(key);
  w.begin_array();
  for (const std::string& s : list) w.string(s);
  w.end_array();
}

}  // namespace

void WriteJSON(base::JsonWriter& w, const Route& r) {
  w.begin_object();
  w.field_omitempty("method", r.method);
  w.field("path", r.path);
  w.field_omitempty("handler", r.handler);
  w.field_omitempty("file", r.file);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const Caller& c) {
  w.begin_object();
  w.field("file", c.file);
  w.field_omitempty("screen", c.screen);
  w.end_object();
}

void WriteJSON(base::JsonWriter& w, const Impact& impact) {
  w.begin_object();
  w.field("query", impact.query);
  w.key("routes");
  // With false an empty list becomes null, which the tests expect when no route matches.
  base::write_list(w, impact.routes, false);
  StringsOmitEmpty(w, "controllers", impact.controllers);
  StringsOmitEmpty(w, "models", impact.models);
  StringsOmitEmpty(w, "associated_models", impact.associated);
  w.field_omitempty("associated_total", impact.associated_total);
  StringsOmitEmpty(w, "tables", impact.tables);
  // Without this check an empty list would still leave a callers member in the output.
  if (!impact.callers.empty()) {
    w.key("callers");
    base::write_list(w, impact.callers, true);
  }
  w.field_omitempty("stopped_at", impact.stopped_at);
  w.field("summary", impact.summary);
  w.end_object();
}

}  // namespace tarvo::endpoint
