// What the corpus benchmarks share: running one measurement in a child
// process of its own, so that each peak memory is its own.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvo::bench {

// A child's wall time, processor time, peak resident memory, exit status
// and standard output.
struct ChildRun {
  double wall = 0;
  double cpu = 0;
  long max_rss_kib = 0;
  int status = 0;
  std::string out;
};

// Runs argv (argv[0] a path) with env added and standard error discarded;
// standard input is the file stdin_path names, or inherited when it is empty.
inline ChildRun RunChild(std::vector<std::string> argv, const std::vector<std::string>& env = {},
                         const std::string& stdin_path = "") {
  int pipefd[2];
  if (::pipe(pipefd) != 0) std::abort();
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    if (std::FILE* null = std::fopen("/dev/null", "w")) ::dup2(::fileno(null), 2);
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
  ::close(pipefd[1]);
  ChildRun run;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  struct rusage ru {};
  ::wait4(pid, &run.status, 0, &ru);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  run.max_rss_kib = ru.ru_maxrss;
  return run;
}

}  // namespace tarvo::bench
