// What a user sees after a full snapshot of a small Android app: Android
// roles, Room storage, a Retrofit client route with its caller, imports
// under the Gradle namespace resolved as internal, a repository call
// resolved across files inside a loop, and module facts with their roles.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/tarvo/e2e_util.h"
#include "internal/engine/testutil.h"
#include "internal/facts/store.h"

namespace tarvo::cmd {
namespace {

using engine::testing::TempDir;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kKotlinMain = "app/src/main/kotlin/com/example";

std::vector<std::string> kotlinE2EStrings(const facts::Fact& f, std::string_view key) {
  std::vector<std::string> out;
  const base::Value* v = f.Prop(key);
  if (v == nullptr) return out;
  if (const base::StringList* strs = v->as_string_list()) {
    for (const base::Str& s : *strs) out.push_back(s.str());
  } else if (const base::ValueList* vals = v->as_list()) {
    for (const base::Value& e : *vals) {
      if (e.as_string() != nullptr) out.push_back(e.as_string()->str());
    }
  }
  return out;
}

TEST(KotlinEndToEnd, ASnapshotOfAnAndroidAppCarriesRolesRoomRetrofitAndResolvedCalls) {
  TempDir t;
  const std::string repo = e2e::CopyFixture(TARVO_KOTLIN_ANDROID_FIXTURE, t.path() + "/repo");
  const e2e::Generated run = e2e::Generate(repo, t.path() + "/home");
  ASSERT_EQ(run.exit_code, 0) << run.log;
  EXPECT_THAT(run.log, Not(HasSubstr("[kotlin-extractor] error reading")));

  facts::Store store;
  ASSERT_TRUE(store.ReadJSONLFile(repo + "/.tarvo/facts.jsonl").ok());

  if (const auto a = e2e::OneFact(store, "symbol", kKotlinMain + "/app.MainActivity")) {
    EXPECT_EQ(a->PropString("android_component").view(), "activity");
    EXPECT_EQ(a->PropString("framework").view(), "android");
  }
  if (const auto vm = e2e::OneFact(store, "symbol", kKotlinMain + "/ui.HomeViewModel")) {
    EXPECT_EQ(vm->PropString("android_component").view(), "viewmodel");
  }
  if (const auto s = e2e::OneFact(store, "storage", kKotlinMain + "/data.User")) {
    EXPECT_EQ(s->PropString("storage_kind").view(), "entity");
    EXPECT_EQ(s->PropString("framework").view(), "room");
  }
  if (const auto q = e2e::OneFact(store, "symbol", kKotlinMain + "/data.UserDao.all")) {
    EXPECT_TRUE(e2e::Flag(*q, "io_direct"));
    EXPECT_TRUE(e2e::Flag(*q, "performs_io"));
  }
  if (const auto r = e2e::OneFact(store, "route", "users/{id}")) {
    EXPECT_EQ(r->PropString("method").view(), "GET");
    EXPECT_EQ(r->PropString("framework").view(), "retrofit");
    EXPECT_EQ(r->PropString("api").view(), "UserApi");
    EXPECT_EQ(r->PropString("caller").view(), kKotlinMain + "/api.UserApi.user");
  }
  // No directory of the repository declares it: outside (or generated).
  if (const auto d = e2e::OneFact(store, "dependency", kKotlinMain + "/app -> com.example.app.feature.Missing")) {
    EXPECT_EQ(d->PropString("source").view(), "external");
  }
  if (const auto load = e2e::OneFact(store, "symbol", kKotlinMain + "/domain.Service.load")) {
    EXPECT_THAT(e2e::Targets(*load, "calls"), Contains(kKotlinMain + "/data.UserRepo.find"));
    EXPECT_THAT(kotlinE2EStrings(*load, "calls_in_loop"), Contains(kKotlinMain + "/data.UserRepo.find"));
  }
  if (const auto m = e2e::OneFact(store, "module", kKotlinMain + "/data")) {
    EXPECT_EQ(m->PropString("module_role").view(), "production");
    EXPECT_EQ(m->PropString("language").view(), "kotlin");
  }
  EXPECT_THAT(engine::testing::Slurp(repo + "/.tarvo/facts.jsonl"), Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace tarvo::cmd
