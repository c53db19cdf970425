// Cancellation tokens for long work: snapshot runs, providers, tool calls,
// background loops.
//
// A Context is a cheap copyable handle; copies share one state. Cancelling a
// context cancels every context derived from it (child, with_timeout), never
// its parent. Once cancelled a context stays cancelled with its first
// reason: "context canceled" (kind Cancelled) or "context deadline exceeded"
// (kind DeadlineExceeded). Every operation is thread-safe.
//
// A deadline needs no thread of its own: it is noticed whenever the context
// is asked (cancelled, err, wait_for, wait), and a waiter wakes at it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "internal/base/error.h"

namespace tarvo::base {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // The background context: never cancelled; cancel() on it does nothing.
  // A default-constructed Context is the background context.
  Context() = default;
  static Context background() { return Context(); }

  // A new context cancelled with this one (at once if this one already is)
  // and cancellable on its own; it keeps this one's deadline.
  Context child() const;
  // A child that is cancelled with DeadlineExceeded once the timeout has
  // passed (or at the parent's deadline, when that is earlier).
  Context with_timeout(std::chrono::nanoseconds timeout) const;
  Context with_deadline(Clock::time_point deadline) const;

  // Cancels this context and its descendants with "context canceled".
  void cancel() const;
  bool cancelled() const;
  // Why the context is cancelled; nullopt while it is not.
  std::optional<Error> err() const;
  std::optional<Clock::time_point> deadline() const;

  // Waits until the context is cancelled or the span has passed; true when
  // cancelled. Loops use it as an interruptible sleep.
  bool wait_for(std::chrono::nanoseconds span) const;
  // Waits until the context is cancelled (forever for the background).
  void wait() const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;  // null: the background context
};

// Blocks SIGINT and SIGTERM in the calling thread and starts a thread that
// waits for them: the first one cancels ctx, a second one ends the process
// as that signal would by default. Signal masks are inherited, so call this
// first thing in main, before any other thread starts; a thread started
// earlier would still receive the signals itself.
void install_signal_cancel(Context ctx);

// The context given to install_signal_cancel (the background context
// before it is installed): what a helper that takes no context of its own,
// the git runner, ends its children by when the program is ended.
Context signal_context();

// The signal (SIGINT or SIGTERM) that cancelled the context given to
// install_signal_cancel, or 0 while none has. The program then exits with
// 128 plus its number, as a process that signal ended would.
int cancel_signal();

}  // namespace tarvo::base
