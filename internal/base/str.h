// Str: an immutable, shared text.
//
// Facts copy their names, paths and relation targets all the time (every
// store read hands out copies), and a snapshot holds millions of them. A Str
// is one pointer wide; copying it shares the bytes instead of duplicating
// them, and equal texts can be made to share one buffer (interning). The
// empty text holds no buffer at all.
//
// The bytes are never changed after construction, so a Str may be read from
// any number of threads; the share count is atomic.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::base {

class Str {
 public:
  Str() noexcept = default;
  Str(std::string_view s) : rep_(make(s)) {}
  Str(const std::string& s) : rep_(make(s)) {}
  Str(const char* s) : rep_(make(s ? std::string_view(s) : std::string_view())) {}
  Str(const Str& o) noexcept : rep_(o.rep_) { retain(); }
  Str(Str&& o) noexcept : rep_(o.rep_) { o.rep_ = nullptr; }
  Str& operator=(const Str& o) noexcept {
    if (rep_ != o.rep_) {
      Rep* old = rep_;
      rep_ = o.rep_;
      retain();
      release(old);
    }
    return *this;
  }
  Str& operator=(Str&& o) noexcept {
    if (this != &o) {
      release(rep_);
      rep_ = o.rep_;
      o.rep_ = nullptr;
    }
    return *this;
  }
  Str& operator=(std::string_view s) { return *this = Str(s); }
  Str& operator=(const std::string& s) { return *this = Str(s); }
  Str& operator=(const char* s) { return *this = Str(s); }
  ~Str() { release(rep_); }

  std::string_view view() const noexcept {
    return rep_ ? std::string_view(rep_->data, rep_->size) : std::string_view();
  }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  // Always NUL-terminated.
  const char* c_str() const noexcept { return rep_ ? rep_->data : ""; }
  const char* data() const noexcept { return c_str(); }
  size_t size() const noexcept { return rep_ ? rep_->size : 0; }
  bool empty() const noexcept { return rep_ == nullptr; }
  char operator[](size_t i) const noexcept { return rep_->data[i]; }

  bool starts_with(std::string_view p) const noexcept { return view().starts_with(p); }
  bool ends_with(std::string_view p) const noexcept { return view().ends_with(p); }
  bool contains(std::string_view p) const noexcept { return view().find(p) != std::string_view::npos; }

  // True when both hold the very same buffer (or are both empty).
  bool shares_with(const Str& o) const noexcept { return rep_ == o.rep_; }

  friend bool operator==(const Str& a, const Str& b) noexcept {
    return a.rep_ == b.rep_ || a.view() == b.view();
  }
  friend bool operator==(const Str& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const Str& a, const char* b) noexcept { return a.view() == std::string_view(b); }
  friend bool operator==(const Str& a, const std::string& b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Str& a, const Str& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const Str& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const Str& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const Str& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }

  friend std::string operator+(const Str& a, std::string_view b) {
    std::string s(a.view());
    s.append(b);
    return s;
  }
  friend std::string operator+(std::string_view a, const Str& b) {
    std::string s(a);
    s.append(b.view());
    return s;
  }
  friend std::string operator+(const Str& a, const Str& b) { return a + b.view(); }
  friend std::string operator+(const Str& a, const char* b) { return a + std::string_view(b); }
  friend std::string operator+(const char* a, const Str& b) { return std::string_view(a) + b; }
  friend std::string operator+(const std::string& a, const Str& b) { return std::string_view(a) + b; }
  friend std::string operator+(const Str& a, const std::string& b) { return a + std::string_view(b); }

 private:
  struct Rep {
    std::atomic<uint32_t> refs;
    uint32_t size;
    char data[1];
  };
  static Rep* make(std::string_view s);
  void retain() const noexcept {
    if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void release(Rep* r) noexcept;

  Rep* rep_ = nullptr;
};

inline std::string& operator+=(std::string& s, const Str& t) { return s.append(t.view()); }

// The parts of s between the separators, empty ones included: "a//b" gives
// "a", "", "b" and "" gives one empty part. The views point into s.
inline std::vector<std::string_view> split_views(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// Two texts joined by a NUL byte: a map key for a pair of texts that never
// hold a NUL themselves (labels, names, paths).
inline std::string pair_key(std::string_view a, std::string_view b) {
  std::string key;
  key.reserve(a.size() + 1 + b.size());
  key.append(a);
  key.push_back('\0');
  key.append(b);
  return key;
}

// Transparent hashing and equality, so maps keyed by Str can be searched
// with a string_view without building a Str.
struct StrHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
struct StrEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

}  // namespace tarvo::base

template <>
struct std::hash<tarvo::base::Str> {
  using is_transparent = void;
  size_t operator()(const tarvo::base::Str& s) const noexcept {
    return std::hash<std::string_view>()(s.view());
  }
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};
