/*
 * Recognizes Ruby framework base classes by name alone, without looking at what a class inherits.
 * The file extension is tested first, then the last segment of the name is compared with two fixed
 * tables, one for whole names and one for endings.
 */
#include "internal/explainers/common/framework_base.h"

#include <array>

namespace tarvo::explainers::common {

namespace {

constexpr std::array<std::string_view, 10> kBaseNames = {
    "ApplicationRecord",     "ApplicationController", "ApplicationJob",    "ApplicationMailer",
    "ApplicationService",    "ApplicationSerializer", "ApplicationCable",  "ApplicationPolicy",
    "ApplicationInteractor", "ApplicationPresenter"};

// "Base" does not cover the longer entries: ApiBaseController ends with BaseController but not
// with Base.
constexpr std::array<std::string_view, 9> kBaseSuffixes = {
    "BaseController", "BaseJob",        "BaseService",    "BaseMailer", "BaseSerializer",
    "BasePolicy",     "BasePresenter",  "BaseInteractor", "Base"};

}  // namespace

bool IsRubyFrameworkBaseSymbol(std::string_view name, std::string_view file) {
  if (!file.ends_with(".rb")) return false;
  const size_t sep = name.rfind("::");
  // Admin::ApplicationController is judged as ApplicationController.
  const std::string_view last = sep == std::string_view::npos ? name : name.substr(sep + 2);
  for (std::string_view base : kBaseNames) {
    if (last == base) return true;
  }
  for (std::string_view suffix : kBaseSuffixes) {
    if (last.ends_with(suffix)) return true;
  }
  return false;
}

}  // namespace tarvo::explainers::common
