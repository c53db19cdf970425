// The registry of binders, which run in two stages around the
// cross-repository linker.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "pkg/plugin/plugin.h"
#include "pkg/plugin/registry.h"

namespace tarvo::binders {

class Registry : public plugin::Registry<plugin::Binder> {
 public:
  // The binders whose Stage is exactly stage, in registration order.
  std::vector<std::shared_ptr<plugin::Binder>> Stage(std::string_view stage) const {
    std::vector<std::shared_ptr<plugin::Binder>> out;
    for (const auto& b : All()) {
      if (b->Stage() == stage) out.push_back(b);
    }
    return out;
  }
};

}  // namespace tarvo::binders
