// Types whose class object the code hands over (`Usage.class`,
// `Usage::class`): a data binder (Jackson, Gson, JAXB, a JDBC row mapper)
// reads and writes such a type's bean properties by reflection, so its
// accessors are reached though nothing names them. A logger named after
// its class (`getLogger(Service.class)`) reads nothing of the class.
#pragma once

#include <string_view>

namespace tarvo::orphans {

// Whether the identifier word, a view into the Java or Kotlin text, is a
// class literal's type (`Usage.class`, `Usage::class.java`) that is no
// logger's name.
bool isClassObjectHandedOver(std::string_view text, std::string_view word);

// Whether a member's name is a bean accessor's: get, is or set before an
// upper-case letter (getTotalUsed, isEnabled, setUrl).
bool isBeanAccessor(std::string_view member);

}  // namespace tarvo::orphans
