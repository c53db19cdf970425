// The name tables are copied from long lists: their sizes catch a dropped or
// doubled entry.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string_view>

#include "internal/extractors/javaextractor/walker.h"

namespace tarvo::javaextractor {
namespace {

TEST(JavaTables, EveryTableHasItsEntries) {
  EXPECT_EQ(javaLangTypes().size(), 39u);
  EXPECT_EQ(javaStreamOps().size(), 20u);
  EXPECT_EQ(javaCommonMethods().size(), 30u);
  EXPECT_EQ(javaIOPrimitives().size(), 46u);
  EXPECT_EQ(javaWildcardExclusions().size(), 9u);
  EXPECT_EQ(javaPureTypes().size(), 36u);
  EXPECT_EQ(javaPurePrefixes().size(), 6u);
  EXPECT_EQ(javaMappingVerbs().size(), 5u);
  EXPECT_EQ(restTemplateVerbs().size(), 12u);
  // The list of prefixes is tried in order, so duplicates would hide.
  const std::set<std::string_view> prefixes(javaPurePrefixes().begin(), javaPurePrefixes().end());
  EXPECT_EQ(prefixes.size(), javaPurePrefixes().size());
}

TEST(JavaTables, IOMethodListsKeepTheirLengths) {
  const auto& io = javaIOPrimitives();
  const struct {
    std::string_view type;
    size_t methods;
  } want[] = {
      {"org.springframework.jdbc.core.JdbcTemplate", 10},
      {"org.springframework.jdbc.core.namedparam.NamedParameterJdbcTemplate", 9},
      {"org.springframework.web.client.RestTemplate", 12},
      {"org.springframework.data.jpa.repository.JpaRepository", 1},
      {"java.nio.file.Files", 35},
      {"java.io.File", 15},
      {"org.apache.kafka.clients.consumer.KafkaConsumer", 9},
  };
  for (const auto& w : want) {
    auto it = io.find(w.type);
    ASSERT_NE(it, io.end()) << w.type;
    EXPECT_EQ(it->second.size(), w.methods) << w.type;
  }
}

}  // namespace
}  // namespace tarvo::javaextractor
