// How controller classes, handler texts and member names meet.
#include <string>

#include "internal/endpoint/endpoint.h"

namespace tarvo::endpoint {

std::string_view ownerOf(std::string_view name) {
  // A "#" wins over any "::", so Shop::OrdersController#list gives Shop::OrdersController, not
  // Shop.
  if (const size_t hash = name.find('#'); hash != std::string_view::npos) return name.substr(0, hash);
  const size_t colons = name.rfind("::");
  if (colons != std::string_view::npos && colons > 0) return name.substr(0, colons);
  return {};
}

std::string_view declaringType(const facts::Fact& symbol) {
  const std::string_view receiver = symbol.PropString("receiver").view();
  if (receiver.empty() || symbol.PropString("symbol_kind") != "method") return {};
  const std::string_view name = symbol.name.view();
  const size_t dot = name.rfind('.');
  // A slash after the last dot means the dot belongs to a directory, as in src/v1.2/api, and
  // separates no member.
  if (dot == std::string_view::npos || dot == 0 || name.find('/', dot) != std::string_view::npos) return {};
  const std::string_view type = name.substr(0, dot);
  // The receiver as written may be qualified or a pointer (*Server): the
  // type's own name must end the owner part.
  std::string_view short_name = receiver.substr(receiver.find_last_of(".*:") + 1);
  if (short_name.empty() || !type.ends_with(short_name)) return {};
  const size_t before = type.size() - short_name.size();
  // The receiver must match a whole name, not just its tail: Api ends src/api.OrdersApi but
  // follows an "s", so it is refused, while Server in pkg/web.Server follows a dot.
  if (before > 0 && type[before - 1] != '.' && type[before - 1] != '/') return {};
  return type;
}

std::vector<std::string> singularCandidates(std::string_view word) {
  std::vector<std::string> out{std::string(word)};
  // This test comes before the plain "s" rule, which would turn categories into categorie.
  if (word.size() >= 3 && word.ends_with("ies")) {
    out.push_back(std::string(word.substr(0, word.size() - 3)) + "y");
  } else if (word.size() >= 4 && (word.ends_with("sses") || word.ends_with("shes") || word.ends_with("ches"))) {
    // Drops "es", so addresses gives address. Other words in "es" fall to the next rule: boxes
    // gives boxe.
    out.emplace_back(word.substr(0, word.size() - 2));
  } else if (word.ends_with('s') && !word.ends_with("ss")) {
    out.emplace_back(word.substr(0, word.size() - 1));
  }
  return out;
}

}  // namespace tarvo::endpoint
