#include "pkg/command/update.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "internal/base/executable.h"
#include "internal/updatecheck/updatecheck.h"

extern char** environ;

namespace tarvo::command {

DetachedStarter& UpdateRefreshStarter() {
  static DetachedStarter starter = StartDetached;
  return starter;
}

base::Status StartDetached(const DetachedProcess& process) {
  if (process.argv.empty()) return base::Error("start detached process: no program");
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  for (const auto& a : process.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return base::Error::from_errno("start", process.argv[0], rc);
  // The child lives on in its own session; only its exit status is
  // collected here, whenever it comes.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

void SpawnUpdateRefresh() { SpawnUpdateRefreshWith(updatecheck::BuildSettings()); }

void SpawnUpdateRefreshWith(const updatecheck::Settings& settings) {
  if (!updatecheck::Due(settings)) return;
  auto self = base::executable_path();
  if (!self) return;
  (void)UpdateRefreshStarter()({{*self, "hook", "update-check"}});
}

void FprintUpdateNotice(base::ByteSink& w, std::string_view extractor_version) {
  updatecheck::Fprint(w, extractor_version);
}

}  // namespace tarvo::command
