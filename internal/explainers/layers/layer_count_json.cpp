/*
 * Writes one layer count as a JSON object. The paths key must directly precede its array, and each
 * begin call needs its matching end.
 */
#include "internal/base/json_writer.h"
#include "internal/explainers/layers/layers.h"

namespace tarvo::explainers::layers {

void WriteJSON(base::JsonWriter& w, const LayerCount& row) {
  w.begin_object();
  w.field("repo", row.Repo);
  w.field("layer", row.Layer);
  w.field("order", row.Order);
  w.field("members", row.Members);
  w.key("paths");
  w.begin_array();
  for (const std::string& p : row.Paths) w.string(p);
  w.end_array();
  w.end_object();
}

}  // namespace tarvo::explainers::layers
