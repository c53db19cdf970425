// Cow<T>: a shared value copied on first write.
//
// Copies of a Cow share one T until one of them asks to change it; that copy
// then gets a T of its own, so an edit made through one holder never shows
// through another. An absent Cow holds no T at all (a fact without props, an
// insight without evidence), which is cheaper and, where the file formats care,
// distinguishable from an empty one.
#pragma once

#include <memory>

namespace tarvo::base {

template <class T>
class Cow {
 public:
  Cow() = default;
  Cow(T value) : p_(std::make_shared<T>(std::move(value))) {}

  bool absent() const { return !p_; }
  // The shared value, or null when absent.
  const T* get() const { return p_.get(); }
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }

  // A T this holder alone owns, ready to be edited: made when absent, copied
  // when shared.
  T& mut() {
    if (!p_) {
      p_ = std::make_shared<T>();
    } else if (p_.use_count() != 1) {
      p_ = std::make_shared<T>(*p_);
    }
    return *p_;
  }

  void reset() { p_.reset(); }
  // Makes this holder share other's value (or its absence).
  void share(const Cow& other) { p_ = other.p_; }
  bool shares_with(const Cow& other) const { return p_ == other.p_; }
  bool unique() const { return p_ && p_.use_count() == 1; }

 private:
  std::shared_ptr<T> p_;
};

}  // namespace tarvo::base
