// What the corpus benchmarks share: running one measurement in a child
// process of its own, so that each peak memory is its own.
#pragma once

#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::bench {

// The processor time of this process: on a machine that other work shares,
// it moves far less from run to run than the wall time does.
inline double ProcessSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The numbers of a list written "1,2,4".
inline std::vector<double> NumberList(std::string_view list) {
  std::vector<double> out;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    out.push_back(std::atof(std::string(list.substr(0, comma)).c_str()));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return out;
}

// A line the child wrote to standard error, with the seconds since it was
// started at which the line was read.
struct TimedLine {
  double at = 0;
  std::string text;
};

// A child's wall time, processor time, peak resident memory, exit status
// and standard output; its standard error's lines where they were kept.
struct ChildRun {
  double wall = 0;
  double cpu = 0;
  long max_rss_kib = 0;
  int status = 0;
  std::string out;
  std::vector<TimedLine> err;
};

// Runs argv (argv[0] a path) with env added; standard input is the file
// stdin_path names, or inherited when it is empty. Standard error is
// discarded, or read line by line as it comes and kept with each line's
// time where keep_err.
inline ChildRun RunChild(std::vector<std::string> argv, const std::vector<std::string>& env = {},
                         const std::string& stdin_path = "", bool keep_err = false) {
  int outfd[2];
  int errfd[2] = {-1, -1};
  if (::pipe(outfd) != 0) std::abort();
  if (keep_err && ::pipe(errfd) != 0) std::abort();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(outfd[1], 1);
    ::close(outfd[0]);
    ::close(outfd[1]);
    if (keep_err) {
      ::dup2(errfd[1], 2);
      ::close(errfd[0]);
      ::close(errfd[1]);
    } else if (std::FILE* null = std::fopen("/dev/null", "w")) {
      ::dup2(::fileno(null), 2);
    }
    if (!stdin_path.empty()) {
      if (std::FILE* in = std::fopen(stdin_path.c_str(), "r")) ::dup2(::fileno(in), 0);
    }
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(outfd[1]);
  if (keep_err) ::close(errfd[1]);
  ChildRun run;
  std::string partial;  // standard error's line not yet ended
  struct pollfd fds[2] = {{outfd[0], POLLIN, 0}, {errfd[0], POLLIN, 0}};
  const nfds_t nfds = keep_err ? 2 : 1;
  char buf[4096];
  for (;;) {
    bool open = false;
    for (nfds_t i = 0; i < nfds; ++i) open = open || fds[i].fd >= 0;
    if (!open) break;
    if (::poll(fds, nfds, -1) < 0) continue;
    for (nfds_t i = 0; i < nfds; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        continue;
      }
      if (i == 0) {
        run.out.append(buf, static_cast<size_t>(n));
        continue;
      }
      const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      partial.append(buf, static_cast<size_t>(n));
      for (size_t nl; (nl = partial.find('\n')) != std::string::npos; partial.erase(0, nl + 1)) {
        run.err.push_back({at, partial.substr(0, nl)});
      }
    }
  }
  struct rusage ru {};
  ::wait4(pid, &run.status, 0, &ru);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!partial.empty()) run.err.push_back({run.wall, partial});
  run.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  run.max_rss_kib = ru.ru_maxrss;
  return run;
}

}  // namespace tarvo::bench
