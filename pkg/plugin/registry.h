// An ordered list of plug-ins of one kind. Registration order is run order;
// plug-ins are registered once at start-up and shared for the life of the
// process, so the list is not guarded.
#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::plugin {

template <class Plugin>
class Registry {
 public:
  // Appends; a second plug-in of the same name is kept too (both run, Get
  // finds the first).
  void Register(std::shared_ptr<Plugin> plugin) { items_.push_back(std::move(plugin)); }

  // The first plug-in whose Name is exactly name, or null.
  Plugin* Get(std::string_view name) const {
    for (const auto& p : items_) {
      if (p->Name() == name) return p.get();
    }
    return nullptr;
  }

  // The registry's own list, in registration order.
  const std::vector<std::shared_ptr<Plugin>>& All() const { return items_; }

 private:
  std::vector<std::shared_ptr<Plugin>> items_;
};

}  // namespace tarvo::plugin
