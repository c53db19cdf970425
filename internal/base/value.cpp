/*
 * Works out a value's kind from the variant's index and compares two values by kind, then by
 * contents; the kind check comes first because it is what lets each comparison below dereference
 * the as_ pointers of both sides.
 */
#include "internal/base/value.h"

namespace tarvo::base {

Value::Type Value::type() const {
  switch (v_.index()) {
    case 0: return Type::Null;
    case 1: return Type::Bool;
    case 2: return Type::Int;
    case 3: return Type::Float;
    case 4: return Type::String;
    // The last four slots hold shared pointers, and a null one reports Null, so two absent
    // containers of different types are equal.
    case 5: return std::get<5>(v_) ? Type::StringList : Type::Null;
    case 6: return std::get<6>(v_) ? Type::List : Type::Null;
    case 7: return std::get<7>(v_) ? Type::StringMap : Type::Null;
    default: return std::get<8>(v_) ? Type::Map : Type::Null;
  }
}

bool operator==(const Value& a, const Value& b) {
  const Value::Type t = a.type();
  if (t != b.type()) return false;
  switch (t) {
    case Value::Type::Null: return true;
    case Value::Type::Bool: return *a.as_bool() == *b.as_bool();
    case Value::Type::Int: return *a.as_int() == *b.as_int();
    // A NaN compares unequal even to its own copy.
    case Value::Type::Float: return *a.as_float() == *b.as_float();
    case Value::Type::String: return *a.as_string() == *b.as_string();
    case Value::Type::StringList:
      // Two values that share one container are equal at once, without walking it.
      return a.as_string_list() == b.as_string_list() || *a.as_string_list() == *b.as_string_list();
    case Value::Type::List: return a.as_list() == b.as_list() || *a.as_list() == *b.as_list();
    case Value::Type::StringMap:
      return a.as_string_map() == b.as_string_map() || *a.as_string_map() == *b.as_string_map();
    case Value::Type::Map: return a.as_map() == b.as_map() || *a.as_map() == *b.as_map();
  }
  return false;
}

}  // namespace tarvo::base
