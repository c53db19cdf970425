/*
 * Implements cancellation as a tree of shared states, in which a parent holds weak references to
 * its children and a cancel walks down from the state it starts at. Deadlines are noticed lazily:
 * a query or the end of a wait compares the clock and turns an expired deadline into an ordinary
 * cancel. The signal part blocks SIGINT and SIGTERM and has a detached thread turn the first one
 * into a cancel of the installed context.
 */
#include "internal/base/cancel.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvo::base {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Error> err;  // set once, when cancelled
  // Weak, so a parent does not keep finished children alive; the entries expire and are pruned in
  // make_child.
  std::vector<std::weak_ptr<State>> children;
  std::size_t prune_at = 8;                  // children size that triggers dropping dead ones
  std::optional<Clock::time_point> deadline;  // fixed at creation
};

namespace {

using State = Context::State;

// now + span, saturated so that a huge span means "practically never".
Context::Clock::time_point after(std::chrono::nanoseconds span) {
  using Clock = Context::Clock;
  const auto now = Clock::now();
  const auto room = Clock::time_point::max() - now;
  // Compared before adding, because now + span would overflow for a huge span. A negative span
  // passes through and gives a time already past.
  if (span >= std::chrono::duration_cast<std::chrono::nanoseconds>(room)) return Clock::time_point::max();
  return now + std::chrono::duration_cast<Clock::duration>(span);
}

Error canceled_error() { return Error("context canceled", ErrorKind::Cancelled); }
Error deadline_error() { return Error("context deadline exceeded", ErrorKind::DeadlineExceeded); }

void cancel_state(const std::shared_ptr<State>& s, const Error& why) {
  std::vector<std::weak_ptr<State>> kids;
  {
    std::lock_guard lock(s->mu);
    // The first reason wins, and the children were already taken by the call that set it.
    if (s->err) return;
    s->err = why;
    kids.swap(s->children);
  }
  s->cv.notify_all();
  // The parent's lock is released first: no two states are ever locked together.
  for (auto& w : kids) {
    if (auto k = w.lock()) cancel_state(k, why);
  }
}

// Cancels s when its deadline has passed; true when s is cancelled.
bool check(const std::shared_ptr<State>& s) {
  {
    std::lock_guard lock(s->mu);
    if (s->err) return true;
    if (!s->deadline || Context::Clock::now() < *s->deadline) return false;
  }
  // Called after the lock is released, since cancel_state takes the same non-recursive mutex.
  cancel_state(s, deadline_error());
  return true;
}

std::shared_ptr<State> make_child(const std::shared_ptr<State>& parent,
                                  std::optional<Context::Clock::time_point> deadline) {
  auto s = std::make_shared<State>();
  if (!parent) {
    s->deadline = deadline;
    return s;
  }
  // The earlier deadline wins: a one-hour child of a parent with 20 ms left gets the parent's.
  if (parent->deadline && (!deadline || *parent->deadline < *deadline)) deadline = parent->deadline;
  s->deadline = deadline;
  // Records a parent deadline that has already passed, so the child is born cancelled. It locks
  // the parent itself and so must come before the lock below.
  check(parent);
  std::lock_guard lock(parent->mu);
  // Tested under the same lock as the push_back below: a concurrent cancel either finds the child
  // in the list or is seen here.
  if (parent->err) {
    s->err = parent->err;
    return s;
  }
  auto& kids = parent->children;
  if (kids.size() >= parent->prune_at) {
    // Short-lived children (one per tool call) must not pile up.
    kids.erase(std::remove_if(kids.begin(), kids.end(), [](const auto& w) { return w.expired(); }),
               kids.end());
    // Doubling keeps the scans rare: 8 live children move the next one to 16, while 3 leave it at
    // 8.
    parent->prune_at = std::max<std::size_t>(8, kids.size() * 2);
  }
  kids.push_back(s);
  return s;
}

}  // namespace

Context Context::child() const { return Context(make_child(s_, std::nullopt)); }

Context Context::with_timeout(std::chrono::nanoseconds timeout) const {
  return with_deadline(after(timeout));
}

Context Context::with_deadline(Clock::time_point deadline) const {
  return Context(make_child(s_, deadline));
}

void Context::cancel() const {
  if (s_) cancel_state(s_, canceled_error());
}

bool Context::cancelled() const { return s_ && check(s_); }

std::optional<Error> Context::err() const {
  if (!s_ || !check(s_)) return std::nullopt;
  std::lock_guard lock(s_->mu);
  return s_->err;
}

std::optional<Context::Clock::time_point> Context::deadline() const {
  if (!s_) return std::nullopt;
  // Read without the lock, as the deadline does not change once the context exists.
  return s_->deadline;
}

bool Context::wait_for(std::chrono::nanoseconds span) const {
  if (!s_) {
    std::this_thread::sleep_for(span);
    return false;
  }
  auto until = after(span);
  // Remembers which limit ends the wait, so that a plain timeout returns false and a reached
  // deadline goes on to cancel.
  const bool by_deadline = s_->deadline && *s_->deadline <= until;
  if (by_deadline) until = *s_->deadline;
  {
    std::unique_lock lock(s_->mu);
    if (s_->cv.wait_until(lock, until, [&] { return s_->err.has_value(); })) return true;
  }
  // Nobody else may have noticed the deadline, so check records it here, outside the lock it
  // needs.
  return by_deadline && check(s_);
}

void Context::wait() const {
  if (!s_) {
    // Nothing can end this wait: sleep for good.
    while (true) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  while (!wait_for(std::chrono::hours(24))) {
  }
}

namespace {
std::atomic<int> g_cancel_signal{0};

std::mutex g_signal_context_mu;
Context g_signal_context;
}  // namespace

int cancel_signal() { return g_cancel_signal.load(); }

Context signal_context() {
  std::lock_guard lock(g_signal_context_mu);
  return g_signal_context;
}

void install_signal_cancel(Context ctx) {
  {
    std::lock_guard lock(g_signal_context_mu);
    g_signal_context = ctx;
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Must precede the thread's start: the thread inherits the mask, and sigwait needs the signals
  // blocked.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([ctx = std::move(ctx), set] {
    int sig = 0;
    bool first = true;
    while (sigwait(&set, &sig) == 0) {
      if (first) {
        first = false;
        // Stored before the cancel, so code woken by it already sees the signal's number.
        g_cancel_signal.store(sig);
        ctx.cancel();
        continue;
      }
      // A second signal: the user insists. End as the signal would have.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(sig, &dfl, nullptr);
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      // Unblocked in this thread only, which is enough: raise targets the calling thread and the
      // default action ends the whole process.
      pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
      raise(sig);
    }
  }).detach();
}

}  // namespace tarvo::base
