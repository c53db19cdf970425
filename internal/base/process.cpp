#include "internal/base/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <tuple>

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

Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra_env) {
  if (argv.empty()) return Error("run_process: empty argument vector");
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return Error::from_errno("pipe", errno);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = ChildEnv(extra_env);
  auto arg_ptrs = CPtrs(args);
  auto env_ptrs = CPtrs(env);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0].c_str(), &fa, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&fa);
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return Error::from_errno("exec", argv[0], rc);
  }

  ProcessOutput result;
  char buf[8192];
  for (;;) {
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n > 0) {
      result.out.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipefd[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error::from_errno("wait", argv[0], errno);
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

bool ProcessLive(int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace tarvo::base
