#include "internal/base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <tuple>

#include "internal/base/format.h"

extern char** environ;

namespace tarvo::base {

namespace {

// The environment of the child: ours, with every name of extra replaced.
std::vector<std::string> ChildEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extra) {
      if (std::string_view(x).substr(0, x.find('=')) == name) {
        replaced = true;
        break;
      }
    }
    if (!replaced) env.emplace_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> CPtrs(std::vector<std::string>& v) {
  std::vector<char*> p;
  p.reserve(v.size() + 1);
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

// Spawns argv with the given descriptors as standard input and output
// (-1: /dev/null); standard error goes to /dev/null. An errno on failure.
int SpawnWith(pid_t& pid, const std::vector<std::string>& argv, std::vector<std::string>& env, int in_fd,
              int out_fd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (in_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = argv;
  auto arg_ptrs = CPtrs(args);
  auto env_ptrs = CPtrs(env);
  int rc = posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc;
}

// Blocks until pid ends; its exit code.
int ReapBlocking(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return ExitCodeOf(status);
}

}  // namespace

Result<PipelineOutput> run_pipeline(const std::vector<std::string>& producer, const std::vector<std::string>& consumer,
                                    const std::vector<std::string>& extra_env, const Context& ctx) {
  if (producer.empty() || consumer.empty()) return Error("run_pipeline: empty argument vector");
  if (auto err = ctx.err()) return *err;
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return Error::from_errno("pipe", errno);
  std::vector<std::string> env = ChildEnv(extra_env);

  pid_t consumer_pid = 0;
  int rc = SpawnWith(consumer_pid, consumer, env, pipefd[0], -1);
  close(pipefd[0]);
  if (rc != 0) {
    close(pipefd[1]);
    return Error::from_errno("exec", consumer[0], rc);
  }

  PipelineOutput result;
  pid_t producer_pid = 0;
  rc = SpawnWith(producer_pid, producer, env, -1, pipefd[1]);
  // Only the producer may hold the write end, so the consumer sees the end
  // of its input when the producer ends.
  close(pipefd[1]);
  bool producer_running = rc == 0;
  if (!producer_running) {
    result.producer_exit = 127;
    result.producer_start_error = Error::from_errno("exec", producer[0], rc).message();
  }
  bool consumer_running = true;

  // Poll both, so that a cancellation is noticed while they run; the pause
  // grows from a millisecond so short pipelines cost little.
  auto pause = std::chrono::milliseconds(1);
  while (producer_running || consumer_running) {
    for (auto [pid, running, code] : {std::tuple{producer_pid, &producer_running, &result.producer_exit},
                                      std::tuple{consumer_pid, &consumer_running, &result.consumer_exit}}) {
      if (!*running) continue;
      int status = 0;
      pid_t got = waitpid(pid, &status, WNOHANG);
      if (got == pid) {
        *code = ExitCodeOf(status);
        *running = false;
      } else if (got < 0 && errno != EINTR) {
        *running = false;
      }
    }
    if (!producer_running && !consumer_running) break;
    if (ctx.wait_for(pause)) {
      // Signals the children may have blocked cannot stop them; SIGKILL can.
      if (producer_running) ::kill(producer_pid, SIGKILL);
      if (consumer_running) ::kill(consumer_pid, SIGKILL);
      if (producer_running) ReapBlocking(producer_pid);
      if (consumer_running) ReapBlocking(consumer_pid);
      return *ctx.err();
    }
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return result;
}

namespace {

// How one run reads its program: the options form, or the plain form that
// keeps its first behaviour (no group of its own, the signal mask as
// inherited, standard output read to its end however long that takes).
struct RunMode {
  bool own_group = true;
  bool drain_forever = false;
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The program's text for a signal the way a failure names it: "killed",
// "segmentation fault".
std::string SignalName(int sig) {
  const char* text = ::sigdescr_np(sig);  // unlike strsignal, safe beside other threads
  std::string name = text ? text : "signal " + std::to_string(sig);
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

Result<ProcessOutput> RunWithOptions(const std::vector<std::string>& argv, const ProcessOptions& o, RunMode mode) {
  using Clock = std::chrono::steady_clock;
  if (argv.empty()) return Error("run_process: empty argument vector");
  if (auto err = o.ctx.err()) return *err;
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return Error::from_errno("pipe", errno);
  int err_pipe[2] = {-1, -1};
  if (o.on_stderr && pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return Error::from_errno("pipe", e);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  if (err_pipe[1] >= 0) {
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!o.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (mode.own_group) {
    // A group of its own, so that ending the run reaches the children it
    // starts; and the signals the program's own threads block (the
    // cancelling thread waits for SIGINT and SIGTERM) unblocked again.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }

  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnv(o.extra_env);
  auto arg_ptrs = CPtrs(args);
  auto env_ptrs = CPtrs(env);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0].c_str(), &fa, &attr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  if (err_pipe[1] >= 0) ::close(err_pipe[1]);
  int fds[2] = {out_pipe[0], err_pipe[0]};
  if (rc != 0) {
    CloseFd(fds[0]);
    CloseFd(fds[1]);
    return Error::from_errno("exec", argv[0], rc);
  }
  for (int fd : fds) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  // A larger pipe means fewer wake-ups for a program that writes a lot.
  ::fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  // The child's end as a descriptor poll can wait on, where the kernel has
  // one; else the loop looks every few milliseconds.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

  ProcessOutput result;
  uint64_t out_bytes = 0;
  bool running = true;
  const Clock::time_point started = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (o.timeout.count() > 0) deadline = started + o.timeout;
  std::optional<Clock::time_point> term_sent, kill_sent, drain_until;

  auto stop = [&](Error why) {
    if (!result.stopped) result.stopped = std::move(why);
  };
  auto deliver_stdout = [&](std::string_view chunk) {
    if (o.max_stdout > 0) {
      const uint64_t room = o.max_stdout > out_bytes ? o.max_stdout - out_bytes : 0;
      if (chunk.size() > room) {
        // What came before the cap is handed on; nothing after it.
        chunk = chunk.substr(0, room);
        stop(Error("standard output exceeded " + format_byte_size(o.max_stdout)));
      }
    }
    out_bytes += chunk.size();
    if (chunk.empty()) return;
    if (o.on_stdout) {
      o.on_stdout(chunk);
    } else {
      result.out.append(chunk);
    }
  };
  auto reap = [&](bool block) {
    int status = 0;
    for (;;) {
      const pid_t got = waitpid(pid, &status, block ? 0 : WNOHANG);
      if (got == pid) break;
      if (got == 0) return;
      if (errno != EINTR) {
        running = false;  // nothing left to wait for
        return;
      }
    }
    running = false;
    result.exit_code = ExitCodeOf(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  };

  std::vector<char> buf(64 << 10);
  for (;;) {
    if (running) reap(false);
    const Clock::time_point now = Clock::now();
    if (!running) {
      CloseFd(pidfd);
      if (fds[0] < 0 && fds[1] < 0) break;
      if (!mode.drain_forever) {
        if (!drain_until) drain_until = now + o.drain;
        if (now >= *drain_until) break;
      }
    } else {
      if (!result.stopped) {
        if (auto err = o.ctx.err()) {
          stop(*err);
        } else if (deadline && now >= *deadline) {
          stop(Error("timed out after " + format_duration(o.timeout), ErrorKind::DeadlineExceeded));
        }
      }
      if (result.stopped) {
        const pid_t target = mode.own_group ? -pid : pid;
        if (!term_sent) {
          ::kill(target, SIGTERM);
          term_sent = now;
        } else if (!kill_sent && now - *term_sent >= o.term_grace) {
          ::kill(target, SIGKILL);
          kill_sent = now;
        }
      }
    }

    // How long nothing needs doing: the next limit, or a short look at the
    // context, which has no descriptor to wait on.
    Clock::duration wait = std::chrono::milliseconds(pidfd >= 0 ? 50 : 10);
    auto until = [&](const std::optional<Clock::time_point>& t) {
      if (t && *t - now < wait) wait = std::max(Clock::duration::zero(), *t - now);
    };
    if (running && !result.stopped) until(deadline);
    if (running && term_sent && !kill_sent) until(*term_sent + o.term_grace);
    if (!running) until(drain_until);
    if (!running && mode.drain_forever) wait = std::chrono::hours(1);

    pollfd pfds[3];
    nfds_t n = 0;
    for (int fd : fds) {
      if (fd >= 0) pfds[n++] = {fd, POLLIN, 0};
    }
    if (running && pidfd >= 0) pfds[n++] = {pidfd, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    if (::poll(pfds, n, ms) < 0 && errno != EINTR) break;

    for (int i = 0; i < 2; ++i) {
      int& fd = fds[i];
      if (fd < 0) continue;
      // Read what is there now, a bounded amount so the other stream and
      // the limits are looked at in turn.
      for (int round = 0; round < 16; ++round) {
        const ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got > 0) {
          const std::string_view chunk(buf.data(), static_cast<size_t>(got));
          if (i == 0) {
            deliver_stdout(chunk);
          } else {
            o.on_stderr(chunk);
          }
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        CloseFd(fd);  // the end of the stream, or an error reading it
        break;
      }
    }
  }
  CloseFd(fds[0]);
  CloseFd(fds[1]);
  CloseFd(pidfd);
  if (running) {
    // Only a failed poll leaves the loop with the program alive.
    if (!mode.drain_forever) ::kill(mode.own_group ? -pid : pid, SIGKILL);
    reap(true);
  }
  return result;
}

}  // namespace

std::string ProcessOutput::status_text() const {
  if (signal != 0) return "signal: " + SignalName(signal);
  return "exit status " + std::to_string(exit_code);
}

std::string format_byte_size(uint64_t bytes) {
  constexpr std::pair<uint64_t, const char*> units[] = {{uint64_t{1} << 30, "GiB"},
                                                        {uint64_t{1} << 20, "MiB"},
                                                        {uint64_t{1} << 10, "KiB"}};
  for (const auto& [size, unit] : units) {
    if (bytes >= size && bytes % size == 0) return std::to_string(bytes / size) + " " + unit;
  }
  return std::to_string(bytes) + " bytes";
}

Result<ProcessOutput> run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  return RunWithOptions(argv, options, RunMode{});
}

Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra_env) {
  ProcessOptions options;
  options.extra_env = extra_env;
  return RunWithOptions(argv, options, RunMode{.own_group = false, .drain_forever = true});
}

Status spawn_detached(const std::vector<std::string>& argv, bool new_session, std::string_view verb) {
  if (argv.empty()) return Error(std::string(verb) + ": no program");
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  if (new_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Error::from_errno(verb, argv[0], rc);
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

bool ProcessLive(int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace tarvo::base
