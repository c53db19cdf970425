/*
 * Tests the update check from the cache file up to the sentences shown to people and agents. The
 * Check fixture gives each test an empty home and a loopback server. Tests seed the cache with a
 * chosen age through Cached, call Due, Refresh or For, and then look at the file or count the
 * requests the server saw. The State test stands apart: it checks the written record in several
 * time zones and that damaged records are refused.
 */
#include "internal/updatecheck/updatecheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <thread>

#include "internal/base/fs.h"
#include "internal/base/scoped_env.h"
#include "internal/download/httpstest/server.h"
#include "internal/updatecheck/release.h"
#include "internal/workspace/testtree.h"

namespace tarvo::updatecheck {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A home of the test's own, the switches off, and a manifest served from
// the loopback server.
class Check : public ::testing::Test {
 protected:
  // Members are built in this order and later ones use earlier ones: HOME needs the tree's path,
  // and the settings need the server's address and client options.
  workspace::testing::TempTree home;
  base::ScopedEnv home_env{"HOME", home.path().c_str()};
  // Unset because a CI machine running these tests would otherwise switch the check off in all of
  // them.
  base::ScopedEnv ci{"CI", nullptr};
  base::ScopedEnv off{"TARVO_NO_UPDATE_CHECK", nullptr};
  httpstest::Server srv;
  Settings s{"0.4.29", "", srv.URL("/version.json"), srv.ClientOptions()};

  std::string Cache() const { return home.At(".tarvo/update.json"); }
  // Backdates checked_at by age and writes through WriteState, so the file has the real format.
  // The directory is made first, as Refresh does before it writes.
  void Cached(std::string version, std::string extractor = "", std::chrono::seconds age = 1h) {
    std::filesystem::create_directories(home.At(".tarvo"));
    ASSERT_TRUE(WriteState(Cache(), State{std::chrono::system_clock::now() - age, {version, extractor}}).ok());
  }
  size_t Fetches() const { return srv.RequestsFor("/version.json").size(); }
};

TEST_F(Check, IsOffForTheSwitchesADevBuildAndABuildWithoutReleases) {
  // Stale at 13 hours and newer than 0.4.29, so with the check on both Due and For answer true. A
  // false below therefore comes from the switch under test.
  Cached("0.5.0", "", 13h);
  // For ci and no_check a null pointer leaves the variable unset, while "" sets it to nothing;
  // both must leave the check on.
  struct Case {
    const char* name;
    const char* ci;
    const char* no_check;
    std::string version;
    bool manifest;
    bool off;
  } cases[] = {
      {"on", nullptr, nullptr, "0.4.29", true, false},
      {"CI empty", "", "", "0.4.29", true, false},
      {"CI set", "true", nullptr, "0.4.29", true, true},
      {"opted out", nullptr, "1", "0.4.29", true, true},
      {"dev build", nullptr, nullptr, "dev", true, true},
      {"no release repository", nullptr, nullptr, "0.4.29", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // These override the fixture's values for one round and put them back when the round ends.
    base::ScopedEnv ci_env("CI", c.ci);
    base::ScopedEnv no_check("TARVO_NO_UPDATE_CHECK", c.no_check);
    Settings t = s;
    t.version = c.version;
    if (!c.manifest) t.manifest_url.clear();
    EXPECT_EQ(Suppressed(t), c.off);
    EXPECT_EQ(Due(t), !c.off);
    EXPECT_EQ(For("v332", t).available, !c.off && c.version != "dev");
    if (c.off) {
      Refresh(base::Context::background(), t);
      EXPECT_EQ(HumanLine("v332", t), "");
      EXPECT_EQ(AgentLine("v332", t), "");
    }
  }
  // Refresh ran for each switched-off case on a stale cache, so a single request here would mean a
  // switch came too late.
  EXPECT_EQ(Fetches(), 0u);
  // This build names no release repository, so its check is off.
  EXPECT_EQ(BuildRelease().repository, "");
  EXPECT_TRUE(Suppressed());
  EXPECT_FALSE(Due());
}

TEST_F(Check, IsDueOnceTheCacheIsTwelveHoursOldOrUnreadable) {
  // Nothing is cached yet, and a missing file counts as stale.
  EXPECT_TRUE(Due(s));
  // One minute short of the limit leaves room for a slow run and for the second that flooring can
  // add to the age.
  Cached("0.4.29", "", 11h + 59min);
  EXPECT_FALSE(Due(s));
  // The limit itself is already due, since only an age below 12 hours is fresh.
  Cached("0.4.29", "", 12h);
  EXPECT_TRUE(Due(s));
  // With no home directory there is no cache path, so the check is not due and there is nothing to
  // notice.
  base::ScopedEnv no_home("HOME", nullptr);
  EXPECT_FALSE(Due(s));
  EXPECT_FALSE(For("v332", s).available);
}

TEST_F(Check, NoticesANewerCachedReleaseHoweverOld) {
  // Parts compare as numbers: 0.4.100 beats 0.4.29 and 0.10.0 beats 0.9.9, though as text both
  // would sort lower. Anything but three plain numbers, such as "0.5.0-rc1", "1.0" or "1..0", does
  // not parse and gives no notice, whichever side it is on.
  struct Case {
    std::string current, cached;
    bool newer;
  } cases[] = {
      {"0.4.29", "v0.4.30", true},   {"v0.4.29", "0.4.30", true},  {"0.4.29", "0.4.29", false},
      {"0.4.29", "0.4.28", false},   {"0.4.29", "0.5.0-rc1", false}, {"0.4.29", "1.0", false},
      {"0.4.29", "0.4.100", true},   {"0.9.9", "0.10.0", true},    {"0.4.29", "1.0.0.0", false},
      {"0.4.29", "1.-1.0", false},   {"0.4.29", "1..0", false},    {"dev", "9.9.9", false},
      {"0.4.29", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current + " -> " + c.cached);
    // At 30 days the cache is long stale, yet For must still use it: age decides when to fetch,
    // not what to show.
    Cached(c.cached, "", 30 * 24h);
    Settings t = s;
    t.version = c.current;
    const Notice n = For("v332", t);
    EXPECT_EQ(n.available, c.newer);
    if (c.newer) {
      // The comparison yields 0 or 1, so substr skips exactly one leading "v": "v0.4.29" gives
      // "0.4.29".
      EXPECT_EQ(n.current, c.current.substr(c.current[0] == 'v'));
      EXPECT_EQ(n.latest, c.cached.substr(c.cached[0] == 'v'));
    } else {
      EXPECT_EQ(n.current, "");
    }
  }
}

TEST_F(Check, WritesTheNoticesForHumansAndAgents) {
  // The cached extractor version equals the one passed in, so the sentences say nothing of
  // extractors.
  Cached("v0.4.30", "v332");
  EXPECT_EQ(HumanLine("v332", s), "tarvo v0.4.30 is available (you have v0.4.29). Run `tarvo upgrade`.");
  EXPECT_EQ(AgentLine("v332", s),
            "\u2139\uFE0F A newer tarvo is available (v0.4.30; this server runs v0.4.29). Mention this to the user, "
            "who decides whether to upgrade. Do not upgrade tarvo yourself: it would not affect this "
            "already-running server.");
  std::string framed;
  base::StringSink sink(framed);
  Fprint(sink, "v332", s);
  EXPECT_EQ(framed, "\n" + HumanLine("v332", s) + "\n");

  // Now v333 is cached against v332 passed in, which adds the sentence about missing facts.
  Cached("v0.4.30", "v333");
  const Notice moved = For("v332", s);
  EXPECT_TRUE(moved.extractor_moved);
  // A caller that passes no extractor version gets no claim that extractors moved.
  EXPECT_FALSE(For("", s).extractor_moved);
  Settings pip = s;
  pip.install_method = "pip";
  EXPECT_EQ(HumanLine("v332", pip),
            "tarvo v0.4.30 is available (you have v0.4.29) \u2014 extractors changed since your build, so this graph "
            "is missing facts a current tarvo would extract. Run `pip install -U tarvo-cli`.");
  EXPECT_THAT(AgentLine("v332", s), HasSubstr("(v0.4.30; this server runs v0.4.29). Extractors changed since this "
                                              "build, so this graph is missing facts a current tarvo would extract. "
                                              "Mention this"));
  std::string json;
  base::JsonWriter w(json);
  WriteNotice(w, moved);
  EXPECT_EQ(json, R"({"available":true,"current":"0.4.29","latest":"0.4.30","extractor_moved":true})");

  // An empty cached version does not parse, so the notice keeps its defaults: only "available" is
  // written and Fprint stays silent, without even the framing line breaks.
  Cached("", "");
  json.clear();
  base::JsonWriter empty(json);
  WriteNotice(empty, For("v332", s));
  EXPECT_EQ(json, R"({"available":false})");
  std::string none;
  base::StringSink quiet(none);
  Fprint(quiet, "v332", s);
  EXPECT_EQ(none, "");

  json.clear();
  base::JsonWriter m(json);
  WriteManifest(m, Manifest{"0.4.29", ""});
  EXPECT_EQ(json, R"({"version":"0.4.29"})");
}

TEST_F(Check, RefreshCachesTheManifestOwnerOnly) {
  // The unknown member "notes" must not make the manifest fail.
  srv.Serve("/version.json", R"({"version":"v0.4.31","extractor_version":"v340","notes":"ignored"})");
  Refresh(base::Context::background(), s);
  auto state = ReadState(Cache());
  ASSERT_TRUE(state.ok()) << state.error().message();
  EXPECT_EQ(state->manifest.version, "v0.4.31");
  EXPECT_EQ(state->manifest.extractor_version, "v340");
  EXPECT_LT(std::chrono::system_clock::now() - state->checked_at, 1min);
  struct stat st;
  ASSERT_EQ(::stat(Cache().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The lock file stays behind after the lock is released.
  EXPECT_TRUE(std::filesystem::exists(home.At(".tarvo/update-check.lock")));
  EXPECT_EQ(For("v332", s).latest, "0.4.31");

  // Fresh now: a second refresh asks nothing.
  Refresh(base::Context::background(), s);
  EXPECT_EQ(Fetches(), 1u);
}

TEST_F(Check, AFailedRefreshLeavesTheCacheAsItWas) {
  // 70 KiB of spaces exceed the 64 KiB limit on their own. Inside "notes" they push the closing
  // quote and brace past the cut, so the object is incomplete. After a closed object the cut
  // removes only padding and the trailing word, so the manifest is accepted.
  const std::string padding(70 * 1024, ' ');
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool accepted;
  } cases[] = {
      {"not found", 404, R"({"version":"0.9.0"})", false},
      {"server error", 500, "", false},
      {"no version", 200, R"({"extractor_version":"v400"})", false},
      {"not an object", 200, R"(["0.9.0"])", false},
      {"version of the wrong type", 200, R"({"version":9})", false},
      {"cut at 64 KiB", 200, R"({"version":"0.9.0","notes":")" + padding + "\"}", false},
      {"complete within 64 KiB", 200, R"({"version":"0.9.0"})" + padding + "trailing", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew each round, 100 days old, so that Refresh is due even after a round that stored
    // a new answer.
    Cached("0.4.29", "", 100 * 24h);
    const std::string before = *base::read_file(Cache());
    srv.Serve("/version.json", c.body, c.status);
    Refresh(base::Context::background(), s);
    if (c.accepted) {
      EXPECT_EQ(ReadState(Cache())->manifest.version, "0.9.0");
    } else {
      // Comparing the whole text shows that checked_at did not move either, so the next run tries
      // again.
      EXPECT_EQ(*base::read_file(Cache()), before);
    }
  }
}

TEST_F(Check, ConcurrentRefreshesFetchOnce) {
  srv.Handle("/version.json", [](const httpstest::Request&) {
    // The delay keeps the first refresh inside its fetch while the second arrives. The second then
    // finds the lock taken, or, if it comes later still, a fresh cache; both ways lead to one
    // request.
    std::this_thread::sleep_for(300ms);
    return httpstest::Reply{200, R"({"version":"0.4.30"})", {}, {}};
  });
  std::thread a([&] { Refresh(base::Context::background(), s); });
  std::thread b([&] { Refresh(base::Context::background(), s); });
  a.join();
  b.join();
  EXPECT_EQ(Fetches(), 1u);
  EXPECT_EQ(ReadState(Cache())->manifest.version, "0.4.30");
}

TEST(State, IsOneIndentedObjectInLocalTime) {
  // In TZ the sign counts westward: "CET-1" is one hour ahead of UTC and "NST3:30" three and a
  // half hours behind, so 12:00:05 becomes 13:00:05 and 08:30:05.
  struct Case {
    const char* tz;
    std::string checked_at;
  } cases[] = {{"UTC0", "2025-01-31T12:00:05Z"}, {"CET-1", "2025-01-31T13:00:05+01:00"},
               {"NST3:30", "2025-01-31T08:30:05-03:30"}};
  // The 700 ms must vanish, not round the time up to 12:00:06.
  const auto t = std::chrono::sys_days(std::chrono::year(2025) / 1 / 31) + 12h + 5s + 700ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    // localtime_r need not look at TZ again by itself, so tzset follows each change, and once more
    // after the loop when the old value is back.
    base::ScopedEnv tz("TZ", c.tz);
    ::tzset();
    EXPECT_EQ(EncodeState(State{t, {"0.4.30", "v333"}}),
              "{\n  \"checked_at\": \"" + c.checked_at +
                  "\",\n  \"version\": \"0.4.30\",\n  \"extractor_version\": \"v333\"\n}\n");
  }
  ::tzset();
  EXPECT_EQ(EncodeState(State{t, {"0.4.30", ""}}).find("extractor_version"), std::string::npos);

  workspace::testing::TempTree dir;
  // Broken JSON, a time that does not parse and a version of the wrong type must each be an error,
  // which makes the cache count as stale.
  for (const char* bad : {"not json", R"({"checked_at":"yesterday","version":"1.0.0"})", R"({"version":[]})"}) {
    SCOPED_TRACE(bad);
    dir.Write("update.json", bad);
    EXPECT_FALSE(ReadState(dir.At("update.json")).ok());
  }
}

}  // namespace
}  // namespace tarvo::updatecheck
