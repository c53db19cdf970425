// Types whose class object the code hands to a data binder
// (`mapper.readValue(json, Usage.class)`, `jackson.beanFrom(Usage.class,
// s)`, `new BeanPropertyRowMapper<>(Usage.class)`): the binder reads and
// writes the type's bean properties by reflection, so its accessors are
// reached though nothing names them. A class object handed to anything
// else (a logger, an event bus, a data flavor) binds nothing.
#pragma once

#include <string_view>

namespace tarvo::orphans {

// Whether the identifier word, a view into the Java or Kotlin text, is a
// class literal's type (`Usage.class`, `Usage::class.java`) among the
// arguments of a data binder's call.
bool isClassObjectHandedOver(std::string_view text, std::string_view word);

// Whether a member's name is a bean accessor's: get, is or set before an
// upper-case letter (getTotalUsed, isEnabled, setUrl).
bool isBeanAccessor(std::string_view member);

}  // namespace tarvo::orphans
