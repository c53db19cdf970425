#include "internal/facts/freeze.h"

#include <functional>
#include <mutex>
#include <unordered_map>

#include "internal/base/format.h"
#include "internal/facts/store.h"

namespace tarvo::facts {

namespace {

void AppendLenString(std::string& out, std::string_view s) {
  out += std::to_string(s.size());
  out += ':';
  out += s;
}

bool AppendPropValue(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      out += 'z';
      return true;
    case Value::Type::Bool:
      out += *v.as_bool() ? 'T' : 'F';
      return true;
    case Value::Type::Int:
      out += 'i';
      out += std::to_string(*v.as_int());
      return true;
    case Value::Type::Float:
      out += 'f';
      out += base::format_float_v(*v.as_float());
      return true;
    case Value::Type::String:
      out += 's';
      AppendLenString(out, *v.as_string());
      return true;
    case Value::Type::StringList: {
      const base::StringList& l = *v.as_string_list();
      out += 'S';
      out += std::to_string(l.size());
      out += ':';
      for (const Str& s : l) AppendLenString(out, s);
      return true;
    }
    case Value::Type::List: {
      const ValueList& l = *v.as_list();
      out += 'A';
      out += std::to_string(l.size());
      out += ':';
      for (const Value& e : l) {
        if (!AppendPropValue(out, e)) return false;
      }
      return true;
    }
    case Value::Type::Map:
      out += 'm';
      return AppendProps(out, *v.as_map());
    case Value::Type::StringMap:
      return false;
  }
  return false;
}

}  // namespace

bool AppendProps(std::string& out, const ValueMap& props) {
  out += std::to_string(props.size());
  out += ':';
  // The map keeps its keys in ascending byte order already.
  for (const auto& [key, value] : props) {
    AppendLenString(out, key);
    if (!AppendPropValue(out, value)) return false;
  }
  return true;
}

void AppendRelations(std::string& out, const RelationList& relations) {
  out += std::to_string(relations.size());
  out += ':';
  for (const Relation& r : relations) {
    AppendLenString(out, r.kind);
    AppendLenString(out, r.target);
  }
}

void Store::Freeze() {
  std::unique_lock<std::shared_mutex> lock(mu_);
  std::vector<Fact>& list = *facts_;
  // The tables map the hash of an encoding to the positions of the facts
  // that first showed it; a hit is confirmed by encoding that fact again, so
  // the tables never hold the encodings themselves.
  std::unordered_multimap<size_t, size_t> props_seen, relations_seen;
  props_seen.reserve(list.size());
  relations_seen.reserve(list.size());
  std::string key, other;
  key.reserve(1024);
  other.reserve(1024);
  const std::hash<std::string_view> hash;

  for (size_t p = 0; p < list.size(); p++) {
    Fact& f = list[p];
    if (f.PropCount() > 0) {
      key.clear();
      if (AppendProps(key, *f.props)) {
        const size_t h = hash(key);
        bool shared = false;
        for (auto [it, end] = props_seen.equal_range(h); it != end && !shared; ++it) {
          const Fact& first = list[it->second];
          other.clear();
          AppendProps(other, *first.props);
          if (other == key) {
            f.props.share(first.props);
            shared = true;
          }
        }
        if (!shared) props_seen.emplace(h, p);
      }
    }
    if (!f.Rels().empty()) {
      key.clear();
      AppendRelations(key, *f.relations);
      const size_t h = hash(key);
      bool shared = false;
      for (auto [it, end] = relations_seen.equal_range(h); it != end && !shared; ++it) {
        const Fact& first = list[it->second];
        other.clear();
        AppendRelations(other, *first.relations);
        if (other == key) {
          f.relations.share(first.relations);
          shared = true;
        }
      }
      if (!shared) {
        // The list that a group will share gives back its spare room.
        if (f.relations.unique()) f.relations.mut().shrink_to_fit();
        relations_seen.emplace(h, p);
      }
    }
  }
  // A frozen store takes no more facts in practice: its index lists give
  // back the room they kept for growth.
  for (auto* index : {&by_kind_, &by_file_, &by_repo_}) {
    for (auto& [_, positions] : *index) positions.shrink_to_fit();
  }
  for (auto& positions : by_name_dup_) positions.shrink_to_fit();
  by_name_.entries.shrink_to_fit();
  frozen_ = true;
}

bool Store::Frozen() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return frozen_;
}

}  // namespace tarvo::facts
