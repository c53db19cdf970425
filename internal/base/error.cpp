/*
 * Builds Error values and searches their cause chains. Each wrapping constructor composes its
 * message at once and moves the old error behind a shared pointer to const, so copies of an Error
 * share one chain that nobody can change. The searches walk from the outermost error inwards and
 * stop at the first match.
 */
#include "internal/base/error.h"

#include <cerrno>
#include <cstring>

namespace tarvo::base {
namespace {

ErrorKind kind_of_errno(int errnum) {
  switch (errnum) {
    case ENOENT:
      return ErrorKind::NotFound;
    case ENOTDIR:
      return ErrorKind::NotDir;
    case EEXIST:
    case ENOTEMPTY:
      return ErrorKind::Exists;
    case EACCES:
    case EPERM:
      return ErrorKind::Permission;
    default:
      return ErrorKind::Generic;
  }
}

// The system's text for errnum, starting lower-case as in "no such file or
// directory", the form users see in every message of the program.
std::string errno_text(int errnum) {
  char buf[256];
  // Uses the GNU strerror_r, which returns the text and may leave buf untouched, so the result is
  // read from the return value.
  std::string text = strerror_r(errnum, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

Error::Error(std::string message, ErrorKind kind) : message_(std::move(message)), kind_(kind) {}

// Keeps the tag's address, not a copy, so the tag must outlive every error made from it.
Error::Error(const ErrorTag& tag) : message_(tag.text()), tag_(&tag) {}

Error Error::wrap(std::string_view context, Error cause) {
  std::string msg;
  msg.reserve(context.size() + 2 + cause.message().size());
  msg.append(context).append(": ").append(cause.message());
  return with_cause(std::move(msg), std::move(cause));
}

Error Error::with_cause(std::string message, Error cause) {
  Error e(std::move(message));
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

Error Error::fatal(Error inner) {
  // Copied before inner is moved from. The new outer error alone becomes Fatal; inner keeps its
  // own kind, which find() can still reach.
  std::string msg = inner.message();
  Error e = with_cause(std::move(msg), std::move(inner));
  e.kind_ = ErrorKind::Fatal;
  return e;
}

Error Error::from_errno(std::string_view op, std::string_view path, int errnum) {
  std::string msg(op);
  msg.append(" ").append(path).append(": ").append(errno_text(errnum));
  Error e(std::move(msg), kind_of_errno(errnum));
  e.errno_ = errnum;
  return e;
}

Error Error::from_errno(std::string_view op, int errnum) {
  std::string msg(op);
  msg.append(": ").append(errno_text(errnum));
  Error e(std::move(msg), kind_of_errno(errnum));
  e.errno_ = errnum;
  return e;
}

Error Error::with_kind(ErrorKind kind) const& {
  Error e = *this;
  e.kind_ = kind;
  return e;
}

Error Error::with_kind(ErrorKind kind) && {
  kind_ = kind;
  return std::move(*this);
}

int Error::sys_errno() const {
  for (const Error* e = this; e; e = e->cause_.get()) {
    // Zero means "no system error here", so wrappers are skipped until an errno-based error turns
    // up.
    if (e->errno_ != 0) return e->errno_;
  }
  return 0;
}

bool Error::is(const ErrorTag& tag) const {
  for (const Error* e = this; e; e = e->cause_.get()) {
    if (e->tag_ == &tag) return true;
  }
  return false;
}

const Error* Error::find(ErrorKind kind) const {
  for (const Error* e = this; e; e = e->cause_.get()) {
    if (e->kind_ == kind) return e;
  }
  return nullptr;
}

}  // namespace tarvo::base
