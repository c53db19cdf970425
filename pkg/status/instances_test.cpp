/*
 * Checks the instance registry against real files under a temporary home and real child processes.
 * The fixture writes records through the encoder and lists them with a chosen clock and own pid,
 * so age limits can be tested without waiting. Since listing deletes files, the tests look at both
 * the pids returned and the files left behind. Other cases cover the record's text form, its
 * derived labels and the climb through parent processes.
 */
#include "pkg/status/instances.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "internal/base/fs.h"
#include "pkg/status/testutil.h"

namespace tarvo::status {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Clock = Timestamp::Clock;

constexpr int64_t kDeadPid = 99'999'999;  // past every system's process ids

// Dereferences without a check, so the text must be a valid time.
Timestamp at(std::string_view text) { return *ParseTimestamp(text); }

Instance record(int64_t pid, Timestamp start, Timestamp heartbeat) {
  Instance inst;
  inst.pid = pid;
  inst.binary = "tarvo";
  inst.start_time = start;
  inst.heartbeat = heartbeat;
  return inst;
}

class Instances : public testing::TempHome {
 protected:
  // Returns the path of the file. The name is free, since listing looks at its ending and not at
  // the pid or time in it.
  std::string Put(const std::string& name, const Instance& inst) {
    return Write(".tarvo/instances/" + name, EncodeInstance(inst));
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(instancesDir() + "/" + name);
  }
  // Has the side effect of LiveInstancesIn: files of dead records are gone afterwards.
  std::vector<int64_t> LivePids(Clock::time_point now, int64_t self) const {
    std::vector<int64_t> pids;
    for (const Instance& inst : LiveInstancesIn(instancesDir(), now, self)) pids.push_back(inst.pid);
    return pids;
  }
};

TEST_F(Instances, FileHoldsTheRecordInKeyOrderWithEmptyFieldsLeftOut) {
  Instance inst = record(4242, at("2025-03-07T09:00:00.5+01:00"), at("2025-03-07T09:10:00+01:00"));
  inst.client_pid = 77;
  inst.primary_repo = "/src/shop";
  // The zero count of "lib" checks that the member is left out inside a repository too.
  inst.repos = {{"shop", "/src/shop", 120}, {"lib", "/src/lib", 0}};
  inst.dashboard_port = 51234;
  inst.front_door = true;
  // Given out of key order on purpose, as the expected text has "explore" first.
  inst.session_counts = {{"query_facts", 2}, {"explore", 1}};
  const std::string want = R"({
  "pid": 4242,
  "start_time": "2025-03-07T09:00:00.5+01:00",
  "heartbeat": "2025-03-07T09:10:00+01:00",
  "binary": "tarvo",
  "client_pid": 77,
  "primary_repo": "/src/shop",
  "repos": [
    {
      "label": "shop",
      "path": "/src/shop",
      "fact_count": 120
    },
    {
      "label": "lib",
      "path": "/src/lib"
    }
  ],
  "snapshot_at": "0001-01-01T00:00:00Z",
  "dashboard_port": 51234,
  "front_door": true,
  "last_call_at": "0001-01-01T00:00:00Z",
  "session_counts": {
    "explore": 1,
    "query_facts": 2
  }
})";
  EXPECT_EQ(EncodeInstance(inst), want);

  auto back = DecodeInstance(want);
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Encoding the decoded record again compares all the fields present at once.
  EXPECT_EQ(EncodeInstance(*back), want);
  // The year 1 text written for an unset time must read back as unset, not as a very old instant.
  EXPECT_FALSE(back->snapshot_at.set());

  // A newer version's keys are skipped; a wrong type fails the record.
  EXPECT_TRUE(DecodeInstance(R"({"pid": 1, "binary": "tarvo", "future": {"x": [1]}})").ok());
  EXPECT_FALSE(DecodeInstance(R"({"pid": "1"})").ok());
  EXPECT_FALSE(DecodeInstance(R"({"pid": 1, "heartbeat": "yesterday"})").ok());
  EXPECT_FALSE(DecodeInstance("[]").ok());
}

TEST_F(Instances, StaleAndDeadRecordsAreDeletedAtTheTenMinuteBoundary) {
  // Supplies a live pid other than self, so that the age of a record alone decides.
  testing::PausedChild other;
  const Clock::time_point now = *at("2025-03-07T12:00:00Z").at;
  const int64_t self = 4242;
  auto ago = [&](std::chrono::seconds s) { return Timestamp{now - s, 3600}; };

  // The pair at 600 and 601 seconds pins the limit as inclusive.
  Put("at-limit.json", record(other.pid(), ago(3600s), ago(600s)));
  Put("past-limit.json", record(other.pid(), ago(3600s), ago(601s)));
  // An hour without a heartbeat would remove another process's record, but self is exempt.
  Put("own-stale.json", record(self, ago(7200s), ago(3600s)));
  // Without a heartbeat the start time is judged: 100 seconds here passes, 601 in the next record
  // does not.
  Put("no-heartbeat.json", record(other.pid(), ago(100s), Timestamp{}));
  Put("old-start-no-heartbeat.json", record(other.pid(), ago(601s), Timestamp{}));
  // Both times are fresh, so only the missing process can make this record dead.
  Put("dead.json", record(kDeadPid, ago(10s), ago(1s)));
  Write(".tarvo/instances/broken.json", "{\"pid\": ");
  Write(".tarvo/instances/upper.JSON", EncodeInstance(record(other.pid(), ago(1s), ago(1s))));
  Write(".tarvo/instances/noext", EncodeInstance(record(other.pid(), ago(1s), ago(1s))));
  // A directory with a matching name must be neither read nor deleted.
  std::filesystem::create_directories(instancesDir() + "/dir.json");

  // Starts lie 7200, 3600 and 100 seconds back, which puts self first and the child's two records
  // after it.
  EXPECT_THAT(LivePids(now, self), ElementsAre(self, other.pid(), other.pid()));
  EXPECT_TRUE(Exists("at-limit.json"));
  EXPECT_TRUE(Exists("own-stale.json"));
  EXPECT_TRUE(Exists("no-heartbeat.json"));
  EXPECT_FALSE(Exists("past-limit.json"));
  EXPECT_FALSE(Exists("old-start-no-heartbeat.json"));
  EXPECT_FALSE(Exists("dead.json"));
  EXPECT_FALSE(Exists("broken.json"));
  EXPECT_TRUE(Exists("upper.JSON"));
  EXPECT_TRUE(Exists("noext"));
  EXPECT_TRUE(Exists("dir.json"));
}

TEST_F(Instances, ListedByStartTimeThenByLowerPid) {
  testing::PausedChild a, b;
  const Clock::time_point now = Clock::now();
  const Timestamp early{now - 60s, 0}, late{now - 10s, 0}, beat{now, 0};
  Put("late.json", record(a.pid(), late, beat));
  // By file name "early-hi" comes before "early-lo", so the expected order can come only from the
  // pid comparison.
  Put("early-hi.json", record(std::max(a.pid(), b.pid()), early, beat));
  Put("early-lo.json", record(std::min(a.pid(), b.pid()), early, beat));
  const int64_t lo = std::min(a.pid(), b.pid()), hi = std::max(a.pid(), b.pid());
  // Self is 1, which is neither child, so both must pass as live processes.
  EXPECT_THAT(LivePids(now, 1), ElementsAre(lo, hi, a.pid()));
}

TEST_F(Instances, UnreadableFilesAreLeftInPlace) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  // A dead pid and no times would get this file deleted if it could be read, so its survival shows
  // that the read failure is what spares it.
  const std::string path = Put("locked.json", record(kDeadPid, Timestamp{}, Timestamp{}));
  std::filesystem::permissions(path, std::filesystem::perms::none);
  EXPECT_TRUE(LivePids(Clock::now(), 1).empty());
  EXPECT_TRUE(Exists("locked.json"));
}

TEST_F(Instances, WriteAndRemoveUseOneFilePerProcessAndStart) {
  const Instance inst = record(::getpid(), at("2025-03-07T09:00:00.000000123Z"), at("2025-03-07T09:00:01Z"));
  // The 123 nanoseconds of the start time must survive as the last digits of the name.
  EXPECT_EQ(instanceFileName(inst.pid, inst.start_time), std::to_string(::getpid()) + "-1741338000000000123.json");
  ASSERT_TRUE(writeInstance(inst).ok());
  const std::string file = instanceFileName(inst.pid, inst.start_time);
  EXPECT_EQ(Slurp(instancesDir() + "/" + file), EncodeInstance(inst));
  EXPECT_EQ(std::filesystem::status(instancesDir() + "/" + file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0644));
  // The heartbeat is long past the limit by the current clock, so the record is listed only
  // because it is the process's own.
  EXPECT_THAT(LivePids(Clock::now(), ::getpid()), ElementsAre(::getpid()));
  removeInstance(inst.pid, inst.start_time);
  EXPECT_FALSE(Exists(file));
  removeInstance(inst.pid, inst.start_time);  // gone already: nothing to say
}

TEST(InstanceRecord, LabelsURLAndCalls) {
  Instance inst;
  EXPECT_EQ(inst.RepoLabels(), "");
  EXPECT_EQ(inst.URL(), "");
  inst.primary_repo = "/src/shop";
  EXPECT_EQ(inst.RepoLabels(), "shop");
  // Once repositories are listed, primary_repo no longer counts.
  inst.repos = {{"api", "/src/api", 0}, {"web", "/src/web", 3}};
  EXPECT_EQ(inst.RepoLabels(), "api, web");
  inst.dashboard_port = 8080;
  EXPECT_EQ(inst.URL(), "http://127.0.0.1:8080");
  inst.session_counts = {{"a", 2}, {"b", 5}};
  EXPECT_EQ(inst.SessionCalls(), 7);
}

TEST(ProcessAlive, OnlyRunningProcesses) {
  EXPECT_TRUE(ProcessAlive(::getpid()));
  EXPECT_FALSE(ProcessAlive(0));
  EXPECT_FALSE(ProcessAlive(-5));
  EXPECT_FALSE(ProcessAlive(kDeadPid));
}

TEST(ParentPID, ReadsPastACommandNameWithBlanksAndParentheses) {
  // Reading from the first ")" would give "b" as the state and "(c)" as the parent, so the name
  // tells the two ways apart.
  testing::PausedChild child("a) b (c) 9 9");
  // The child renames itself after the fork; wait until the table shows it.
  for (int i = 0; i < 500; ++i) {
    // Up to 500 tries of 10 ms give the child about five seconds to rename itself.
    auto stat = base::read_file("/proc/" + std::to_string(child.pid()) + "/stat");
    if (stat && stat->find("a) b (c) 9") != std::string::npos) break;
    std::this_thread::sleep_for(10ms);
  }
  auto parent = ParentPID(child.pid());
  ASSERT_TRUE(parent.ok()) << parent.error().message();
  EXPECT_EQ(*parent, ::getpid());
  EXPECT_FALSE(ParentPID(kDeadPid).ok());
  EXPECT_FALSE(ParentPID(0).ok());
}

TEST_F(Instances, AgentPIDIsTheNearestAncestorThatALiveServerNamesAsItsClient) {
  EXPECT_EQ(AgentPID(), 0);  // no instance at all

  Instance inst = record(::getpid(), Timestamp::Local(Clock::now()), Timestamp::Local(Clock::now()));
  // The record carries this process's own pid, so it is alive in each listing below.
  Put("self.json", inst);
  EXPECT_EQ(AgentPID(), 0);  // no client named

  inst.client_pid = kDeadPid;
  Put("self.json", inst);
  EXPECT_EQ(AgentPID(), 0);  // not an ancestor

  auto grandparent = ParentPID(::getppid());
  ASSERT_TRUE(grandparent.ok());
  // In a container the climb may end at once, and process 1 or 0 is never reported as an agent.
  if (*grandparent > 1) {
    inst.client_pid = *grandparent;
    Put("self.json", inst);
    EXPECT_EQ(AgentPID(), *grandparent);
  }
  // The nearer one wins.
  Instance other = inst;
  other.start_time = Timestamp::Local(Clock::now() - 1s);
  // Names the direct parent while the first record still names its own client, so the search has
  // to stop at its first step.
  other.client_pid = ::getppid();
  Put("other.json", other);
  EXPECT_EQ(AgentPID(), ::getppid());
}

}  // namespace
}  // namespace tarvo::status
