// Dynamic values: what fact props and insight metrics hold.
//
// A Value is null, a boolean, a signed integer, a 64-bit float, a text (Str), a list
// of texts, a list of values, a map of text to text or a map of text to value.
// Integers and floats stay apart because their JSON texts differ ("2" written
// from an integer, the float read back from it is still written "2", but 2.5
// only exists as a float).
//
// Lists and maps are immutable once wrapped in a Value and shared by
// reference: copying a Value is cheap, and nobody can change a list that
// another holder sees. To edit, copy the container out, change it and wrap it
// again.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "internal/base/str.h"

namespace tarvo::base {

// A map with text keys kept in ascending byte order: the order JSON objects
// are written in, and small maps (most props hold a handful of keys) stay one
// allocation.
template <class V>
class SortedMap {
 public:
  using value_type = std::pair<Str, V>;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  SortedMap() = default;
  // Later entries win over earlier ones with the same key.
  SortedMap(std::initializer_list<value_type> entries) {
    for (const auto& e : entries) set(e.first, e.second);
  }

  const V* find(std::string_view key) const {
    auto it = lower(key);
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
  }
  V* find(std::string_view key) {
    auto it = lower(key);
    return it != entries_.end() && it->first == key ? &it->second : nullptr;
  }
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // Stores the value under the key, replacing an earlier one.
  void set(std::string_view key, V value) {
    auto it = lower(key);
    if (it != entries_.end() && it->first == key) {
      it->second = std::move(value);
    } else {
      entries_.emplace(it, Str(key), std::move(value));
    }
  }
  // The same with a key already held as a Str: a new entry shares its
  // bytes, so maps filled from one set of keys hold one copy of each.
  template <class K>
    requires std::same_as<std::remove_cvref_t<K>, Str>
  void set(K&& key, V value) {
    auto it = lower(key.view());
    if (it != entries_.end() && it->first == key.view()) {
      it->second = std::move(value);
    } else {
      entries_.emplace(it, std::forward<K>(key), std::move(value));
    }
  }
  // Replaces each key by the equal Str that shared(key) gives, so that maps
  // with the same keys come to hold one copy of each.
  template <class F>
  void share_keys(F&& shared) {
    for (auto& e : entries_) e.first = shared(std::as_const(e.first));
  }
  // Removes the key; true when it was there.
  bool erase(std::string_view key) {
    auto it = lower(key);
    if (it == entries_.end() || it->first != key) return false;
    entries_.erase(it);
    return true;
  }

  void reserve(size_t n) { entries_.reserve(n); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  friend bool operator==(const SortedMap& a, const SortedMap& b) = default;

 private:
  auto lower(std::string_view key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& e, std::string_view k) { return e.first.view() < k; });
  }
  auto lower(std::string_view key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const value_type& e, std::string_view k) { return e.first.view() < k; });
  }

  std::vector<value_type> entries_;
};

class Value;
using StringList = std::vector<Str>;
using ValueList = std::vector<Value>;
using StringMap = SortedMap<Str>;
using ValueMap = SortedMap<Value>;

class Value {
 public:
  enum class Type : uint8_t { Null, Bool, Int, Float, String, StringList, List, StringMap, Map };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  Value(I i) : v_(static_cast<int64_t>(i)) {}
  template <std::floating_point F>
  Value(F f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(Str(s)) {}
  Value(const std::string& s) : v_(Str(s)) {}
  Value(std::string_view s) : v_(Str(s)) {}
  Value(Str s) : v_(std::move(s)) {}
  Value(StringList l) : v_(std::make_shared<const StringList>(std::move(l))) {}
  Value(ValueList l) : v_(std::make_shared<const ValueList>(std::move(l))) {}
  Value(StringMap m) : v_(std::make_shared<const StringMap>(std::move(m))) {}
  Value(ValueMap m) : v_(std::make_shared<const ValueMap>(std::move(m))) {}
  // Shares an existing container; a null pointer is an absent container,
  // which reads as null.
  Value(std::shared_ptr<const StringList> l) : v_(std::move(l)) {}
  Value(std::shared_ptr<const ValueList> l) : v_(std::move(l)) {}
  Value(std::shared_ptr<const StringMap> m) : v_(std::move(m)) {}
  Value(std::shared_ptr<const ValueMap> m) : v_(std::move(m)) {}

  Type type() const;
  bool is_null() const { return type() == Type::Null; }

  // Typed views: a pointer to the held value when it has that type, else null.
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const int64_t* as_int() const { return std::get_if<int64_t>(&v_); }
  const double* as_float() const { return std::get_if<double>(&v_); }
  const Str* as_string() const { return std::get_if<Str>(&v_); }
  const StringList* as_string_list() const { return get_container<StringList>(); }
  const ValueList* as_list() const { return get_container<ValueList>(); }
  const StringMap* as_string_map() const { return get_container<StringMap>(); }
  const ValueMap* as_map() const { return get_container<ValueMap>(); }

  // The shared container itself, for holders that want to keep or share it.
  std::shared_ptr<const StringList> string_list_ptr() const { return get_ptr<StringList>(); }
  std::shared_ptr<const ValueList> list_ptr() const { return get_ptr<ValueList>(); }
  std::shared_ptr<const StringMap> string_map_ptr() const { return get_ptr<StringMap>(); }
  std::shared_ptr<const ValueMap> map_ptr() const { return get_ptr<ValueMap>(); }

  // Deep equality: same type and equal contents. An integer never equals a
  // float, and a list of texts never equals a list of values.
  friend bool operator==(const Value& a, const Value& b);

 private:
  template <class C>
  const C* get_container() const {
    auto p = std::get_if<std::shared_ptr<const C>>(&v_);
    return p ? p->get() : nullptr;
  }
  template <class C>
  std::shared_ptr<const C> get_ptr() const {
    auto p = std::get_if<std::shared_ptr<const C>>(&v_);
    return p ? *p : nullptr;
  }

  std::variant<std::monostate, bool, int64_t, double, Str,
               std::shared_ptr<const StringList>, std::shared_ptr<const ValueList>,
               std::shared_ptr<const StringMap>, std::shared_ptr<const ValueMap>>
      v_;
};

}  // namespace tarvo::base
