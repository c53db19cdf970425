#include <string>
#include <vector>

#include "cmd/tarvo/start.h"
#include "internal/base/cancel.h"
#include "internal/base/heap.h"

int main(int argc, char** argv) {
  tarvo::base::UseLargeHeapPages();
  // Signal masks are inherited: block the signals before any thread starts.
  const tarvo::base::Context ctx = tarvo::base::Context::background().child();
  tarvo::base::install_signal_cancel(ctx);
  const int code = tarvo::cmd::Main(std::vector<std::string>(argv + 1, argv + argc), ctx);
  // A run a signal cancelled published nothing: it ends as a process that
  // signal ended would (130 for SIGINT, 143 for SIGTERM), never as success.
  if (const int sig = tarvo::base::cancel_signal(); sig != 0) return 128 + sig;
  return code;
}
