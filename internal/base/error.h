// Errors as values.
//
// An Error is a message plus an optional cause: wrapping keeps the cause
// reachable, so that a caller several layers up can still ask "is this a
// fatal error?" or "is this file-not-found?" while the message reads as the
// whole story ("reading config x.yaml: open x.yaml: no such file or
// directory"). Two ways to test an error:
//   - by kind (ErrorKind), the few categories the program branches on;
//   - by sentinel (ErrorTag), a named error a package declares once and
//     others compare against by identity.
// Both walk the cause chain.
//
// Result<T> holds a T or an Error; Status (= Result<void>) is success or an
// Error. Accessing value() of a failed result, or error() of a successful
// one, is a precondition violation (it throws std::bad_variant_access /
// std::bad_optional_access).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/core.h>

namespace tarvo::base {

enum class ErrorKind {
  Generic,
  NotFound,          // ENOENT
  NotDir,            // ENOTDIR: a path component is not a directory
  Exists,            // EEXIST, ENOTEMPTY
  Permission,        // EACCES, EPERM
  Fatal,             // an extractor failure that ends the snapshot run
  Cancelled,         // "context canceled"
  DeadlineExceeded,  // "context deadline exceeded"
};

// A sentinel error. Declare one per meaning, with static storage, e.g.
//   inline const ErrorTag kErrNoHistory{"no history"};
// and test with err.is(kErrNoHistory). Tags are compared by address.
class ErrorTag {
 public:
  constexpr explicit ErrorTag(std::string_view text) : text_(text) {}
  ErrorTag(const ErrorTag&) = delete;
  ErrorTag& operator=(const ErrorTag&) = delete;
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

class Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::Generic);
  // The sentinel itself: its text as message, testable with is(tag).
  Error(const ErrorTag& tag);  // NOLINT: implicit, so `return kErrX;` reads naturally

  // "context: <cause message>", keeping cause reachable (the "%w" convention:
  // "reading config %s: %w" is wrap(fmt::format("reading config {}", p), err)).
  static Error wrap(std::string_view context, Error cause);
  // A message written in full by the caller, around a cause it mentions
  // somewhere inside ("%w at %s (...)").
  static Error with_cause(std::string message, Error cause);
  // A fatal error around inner: same message, kind Fatal, inner as cause.
  static Error fatal(Error inner);
  // A system call's failure the way it is shown to users:
  // "open x.yaml: no such file or directory" (or "op: text" without a path),
  // with the kind derived from errnum (ENOENT is NotFound, ...).
  static Error from_errno(std::string_view op, std::string_view path, int errnum);
  static Error from_errno(std::string_view op, int errnum);

  // This error with its own kind set (the cause chain is unchanged).
  Error with_kind(ErrorKind kind) const&;
  Error with_kind(ErrorKind kind) &&;

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }
  const std::shared_ptr<const Error>& cause() const { return cause_; }
  // The system error number of the first errno-based error in the chain, or 0.
  int sys_errno() const;

  // True when this error or one of its causes has the kind / is the sentinel.
  bool is(ErrorKind kind) const { return find(kind) != nullptr; }
  bool is(const ErrorTag& tag) const;
  // The first error of the chain (this one first) with the kind, or null.
  const Error* find(ErrorKind kind) const;

 private:
  std::string message_;
  ErrorKind kind_ = ErrorKind::Generic;
  const ErrorTag* tag_ = nullptr;
  int errno_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  template <class U = T>
    requires(std::is_constructible_v<T, U &&> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, ErrorTag>)
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}      // NOLINT
  Result(const ErrorTag& tag) : Result(Error(tag)) {}                        // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)) {}      // NOLINT
  Result(const ErrorTag& tag) : err_(Error(tag)) {}  // NOLINT

  bool ok() const { return !err_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return err_.value(); }

 private:
  std::optional<Error> err_;
};

using Status = Result<void>;

}  // namespace tarvo::base

// `{}` of an Error is its message (the "%v" and "%w" text).
// Written out here rather than derived from the string_view formatter, whose
// format() lives in fmt/format.h, which this header must not pull in.
template <>
struct fmt::formatter<tarvo::base::Error> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  template <class Ctx>
  auto format(const tarvo::base::Error& e, Ctx& ctx) const {
    auto out = ctx.out();
    for (char c : e.message()) *out++ = c;
    return out;
  }
};
