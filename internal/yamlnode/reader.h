// Decoding YAML documents over records, node by node, so that an absent key,
// a null value and an empty one can stay three cases. Failures name the line
// and the key path: "line 4: output.max_context_tokens: expected an integer,
// got \"many\"".
//
// This header names yaml-cpp's types: only .cpp files include it.
#pragma once

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/base/error.h"

namespace tarvo::yamlnode {

// Where a value sits in its document: "rules[0].max_members". A key lives on
// the stack of the walk and points to its parent, so descending costs no
// allocation; the text is only built when a message needs it.
class Key {
 public:
  // The document's root; its path is empty.
  Key() = default;
  // A root that stands for a path given as text: a document decoded as part
  // of another one ("intent.web").
  explicit Key(std::string_view path) : name_(path), kind_(Kind::kName) {}

  // The parent must outlive the child.
  Key Child(std::string_view name) const { return Key(this, name, 0, Kind::kName); }
  Key Item(size_t index) const { return Key(this, {}, index, Kind::kItem); }

  // Names joined by ".", items as "[i]"; a name is cut to its first
  // kMaxShownBytes bytes, "…" marking the cut.
  std::string Path() const;

 private:
  enum class Kind { kRoot, kName, kItem };
  Key(const Key* parent, std::string_view name, size_t index, Kind kind)
      : parent_(parent), name_(name), index_(index), kind_(kind) {}

  const Key* parent_ = nullptr;
  std::string_view name_;
  size_t index_ = 0;
  Kind kind_ = Kind::kRoot;
};

// How much of a value or key a message shows: a document that is no YAML
// of ours (a credentials file behind a link) never reaches a log whole.
inline constexpr size_t kMaxShownBytes = 40;

// Raised by Fail inside a decoding; Decode turns it into an Error.
struct DecodeFailure {
  std::string message;
};

// Stops the decoding with "line N: key: what" (the line left out when the
// node has none, the key when its path is empty).
[[noreturn]] void Fail(const YAML::Node& at, const Key& key, std::string_view what);

// "a list", "a map", a scalar's quoted text (its first kMaxShownBytes
// bytes, "…" marking a cut), or "nothing".
std::string Describe(const YAML::Node& n);

// Whether a scalar may be read as the given core type ("int", "float",
// "bool"): written plainly (quoted scalars are always texts) or tagged with
// that type.
bool Resolvable(const YAML::Node& n, std::string_view type);

// What a loosely typed decoder would hold as a string: a scalar that is
// neither null nor, written plainly, an integer, a float or a boolean.
bool IsLooseText(const YAML::Node& n);

// The bounds of one document's walk. Aliases share their node, and a walk
// visits an alias's node once per reference, so a short file can stand for
// a huge tree (or for a node that contains itself).
struct Limits {
  size_t max_values = 100'000;
  int max_depth = 200;
};

// The state of one document's walk: every list and map entered counts
// against the depth bound, every value met inside them against the value
// bound, whichever decoder (a configuration, a declaration inside it) does
// the walking.
class Reader {
 public:
  explicit Reader(Limits limits = {}) : limits_(limits) {}

  // Calls fn(item, key of the item) for each item of a list, in order.
  template <class Fn>
  void ForEachItem(const YAML::Node& n, const Key& key, Fn&& fn);

  // Calls fn(name, value, key of the value) for each entry of a map, in file
  // order. A null name is the empty text. A name given twice is an error, as
  // a second value would otherwise silently win or lose.
  template <class Fn>
  void ForEachEntry(const YAML::Node& n, const Key& key, Fn&& fn);

 private:
  // One list or map entered, for the time it is walked.
  class Level {
   public:
    Level(Reader& reader, const YAML::Node& n, const Key& key);
    ~Level() { --reader_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    Reader& reader_;
  };

  void Count(const YAML::Node& n, const Key& key) {
    if (++values_ > limits_.max_values) TooMany(n, key);
  }
  [[noreturn]] void TooMany(const YAML::Node& n, const Key& key) const;

  // The names of one map seen so far, for the given-twice check: a linear
  // search while the map is small, a hash past that.
  class SeenNames {
   public:
    // The line the name was first seen on, or 0 when it is new.
    int Add(std::string_view name, int line);

   private:
    static constexpr size_t kSmall = 16;
    std::array<std::pair<std::string_view, int>, kSmall> small_;
    size_t count_ = 0;
    std::unordered_map<std::string_view, int> large_;
  };

  Limits limits_;
  size_t values_ = 0;
  int depth_ = 0;
};

template <class Fn>
void Reader::ForEachItem(const YAML::Node& n, const Key& key, Fn&& fn) {
  if (!n.IsSequence()) Fail(n, key, "expected a list, got " + Describe(n));
  Level level(*this, n, key);
  size_t index = 0;
  for (auto it = n.begin(); it != n.end(); ++it, ++index) {
    const YAML::Node& item = *it;
    const Key at = key.Item(index);
    Count(item, at);
    fn(item, at);
  }
}

template <class Fn>
void Reader::ForEachEntry(const YAML::Node& n, const Key& key, Fn&& fn) {
  if (!n.IsMap()) Fail(n, key, "expected a map, got " + Describe(n));
  Level level(*this, n, key);
  SeenNames seen;
  for (auto it = n.begin(); it != n.end(); ++it) {
    // Copies: an entry's nodes are handles, and the entry is a temporary.
    const YAML::Node name_node = it->first;
    const YAML::Node value = it->second;
    if (!name_node.IsNull() && !name_node.IsScalar()) {
      Fail(name_node, key, "a key must be a text, got " + Describe(name_node));
    }
    // The text lives in the document, which outlives the walk.
    const std::string_view name = name_node.IsNull() ? std::string_view() : std::string_view(name_node.Scalar());
    const Key at = key.Child(name);
    if (const int first = seen.Add(name, name_node.Mark().line + 1); first != 0) {
      Fail(name_node, at, "given twice (first on line " + std::to_string(first) + ")");
    }
    Count(value, at);
    fn(name, value, at);
  }
}

// Text, integer, number and switch fields, shared by every decoder. A null
// value keeps a text, a number or a switch as it is and clears an optional
// one.
void ReadText(const YAML::Node& n, const Key& key, std::string& out);
// Core-schema integers only: a quoted number or a float is refused.
int64_t ReadInt(const YAML::Node& n, const Key& key);
// Floats and integers ("0x10" too).
double ReadNumber(const YAML::Node& n, const Key& key);
// Only true and false: "yes", "on" and the like are refused rather than
// guessed at.
bool ReadBool(const YAML::Node& n, const Key& key);

// The readers of one family of records, as a base of Derived, which adds a
// Read(node, key, Record&) overload per record and brings these in with
// `using Decoder::Read`. Lists and maps of any type Derived can read are read
// through Derived, so its records nest freely.
template <class Derived>
class Decoder {
 public:
  explicit Decoder(Reader& reader) : reader_(reader) {}

  Reader& reader() const { return reader_; }

  void Read(const YAML::Node& n, const Key& key, std::string& out) { ReadText(n, key, out); }
  void Read(const YAML::Node& n, const Key& key, int64_t& out) {
    if (!n.IsNull()) out = ReadInt(n, key);
  }
  void Read(const YAML::Node& n, const Key& key, bool& out) {
    if (!n.IsNull()) out = ReadBool(n, key);
  }
  void Read(const YAML::Node& n, const Key& key, std::optional<int64_t>& out) {
    if (n.IsNull()) {
      out.reset();
    } else {
      out = ReadInt(n, key);
    }
  }
  void Read(const YAML::Node& n, const Key& key, std::optional<double>& out) {
    if (n.IsNull()) {
      out.reset();
    } else {
      out = ReadNumber(n, key);
    }
  }
  void Read(const YAML::Node& n, const Key& key, std::optional<bool>& out) {
    if (n.IsNull()) {
      out.reset();
    } else {
      out = ReadBool(n, key);
    }
  }

  // A list is replaced whole; null clears it.
  template <class T>
  void Read(const YAML::Node& n, const Key& key, std::vector<T>& out) {
    if (n.IsNull()) {
      out.clear();
      return;
    }
    std::vector<T> items;
    if (n.IsSequence()) items.reserve(n.size());
    reader_.ForEachItem(n, key, [&](const YAML::Node& item, const Key& at) {
      T value{};
      self().Read(item, at, value);
      items.push_back(std::move(value));
    });
    out = std::move(items);
  }

  // A map is replaced whole; null clears it.
  template <class T>
  void Read(const YAML::Node& n, const Key& key, std::map<std::string, T>& out) {
    if (n.IsNull()) {
      out.clear();
      return;
    }
    std::map<std::string, T> entries;
    reader_.ForEachEntry(n, key, [&](std::string_view name, const YAML::Node& value, const Key& at) {
      T item{};
      self().Read(value, at, item);
      entries.insert_or_assign(std::string(name), std::move(item));
    });
    out = std::move(entries);
  }

  // One key of a record and what reading it does. Plain: no allocation, so a
  // table of them can be built for every record read.
  struct Field {
    std::string_view name;
    void* target;
    void (*read)(Derived& decoder, const YAML::Node& value, const Key& at, void* target);
  };

  // A field read with Derived's Read overload for its type.
  template <class T>
  static Field F(std::string_view name, T& target) {
    return {name, &target,
            [](Derived& decoder, const YAML::Node& v, const Key& at, void* t) {
              decoder.Read(v, at, *static_cast<T*>(t));
            }};
  }

  // A record: the keys it gives replace those fields, the others keep their
  // values; keys the table does not know are ignored. Null leaves every
  // field as it is.
  void ReadFields(const YAML::Node& n, const Key& key, std::initializer_list<Field> fields) {
    ReadFields(n, key, fields, nullptr);
  }
  // The same, appending each key the table does not know to unknown.
  void ReadFields(const YAML::Node& n, const Key& key, std::initializer_list<Field> fields,
                  std::vector<std::string>* unknown) {
    if (n.IsNull()) return;
    reader_.ForEachEntry(n, key, [&](std::string_view name, const YAML::Node& value, const Key& at) {
      for (const Field& f : fields) {
        if (f.name == name) {
          f.read(self(), value, at, f.target);
          return;
        }
      }
      if (unknown != nullptr) unknown->emplace_back(name);
    });
  }

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }

 private:
  Reader& reader_;
};

// Parses text as one YAML document. yaml-cpp's failures become
// "line N, column M: message".
base::Result<YAML::Node> Parse(std::string_view text);

// Parses text and runs decode(reader, root) under a fresh Reader with the
// given bounds; a failure of either is returned as an Error.
template <class Fn>
base::Status Decode(std::string_view text, Fn&& decode, Limits limits = {});

// The Error of a yaml-cpp exception.
base::Error YamlError(const YAML::Exception& e);

template <class Fn>
base::Status Decode(std::string_view text, Fn&& decode, Limits limits) {
  auto root = Parse(text);
  if (!root) return root.error();
  try {
    Reader reader(limits);
    decode(reader, *root);
  } catch (const DecodeFailure& f) {
    return base::Error(f.message);
  } catch (const YAML::Exception& e) {
    return YamlError(e);
  }
  return {};
}

}  // namespace tarvo::yamlnode
