// What the Java extractor knows of library calls: which calls on library
// types are input or output (database, HTTP, messaging, files, sockets),
// which are pure, and which declared methods perform IO by their
// annotations and class.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/extractors/javaextractor/walker.h"

namespace tarvo::javaextractor {

namespace {

using ioMethods = std::vector<std::string_view>;

// Setter-style accessors (setErrorHandler) are configuration, not IO.
bool javaAccessor(std::string_view method) {
  // The size test comes first so that method[3] exists. An ASCII capital must follow the prefix:
  // "setErrorHandler" is an accessor, but "set", "settle" and "set1" are not.
  return method.size() >= 4 && method.starts_with("set") && method[3] >= 'A' && method[3] <= 'Z';
}

}  // namespace

// Maps a fully qualified type name to the methods that count as IO on it, with "*" standing for
// nearly all of them. The keys and entries are views of string literals, so they stay valid for
// the whole run; text built at run time must not be added.
const std::unordered_map<std::string_view, ioMethods>& javaIOPrimitives() {
  static const auto table = [] {
    std::unordered_map<std::string_view, ioMethods> t;
    const auto group = [&t](std::initializer_list<std::string_view> classes, const ioMethods& methods) {
      // emplace keeps the first entry for a key. A class named in two groups would silently keep
      // only the methods of the earlier one, so all its methods belong in a single group.
      for (std::string_view c : classes) t.emplace(c, methods);
    };
    group({"org.springframework.jdbc.core.JdbcTemplate"},
          {"execute", "query", "queryForObject", "queryForList", "queryForMap", "queryForRowSet", "queryForStream",
           "update", "batchUpdate", "call"});
    // The same list as JdbcTemplate's but without "call", so the two types cannot share a group.
    group({"org.springframework.jdbc.core.namedparam.NamedParameterJdbcTemplate"},
          {"execute", "query", "queryForObject", "queryForList", "queryForMap", "queryForRowSet", "queryForStream",
           "update", "batchUpdate"});
    group({"org.springframework.transaction.support.TransactionTemplate"}, {"execute", "executeWithoutResult"});
    group({"org.springframework.web.client.RestTemplate"},
          {"exchange", "execute", "getForObject", "getForEntity", "postForObject", "postForEntity", "postForLocation",
           "put", "delete", "patchForObject", "headForHeaders", "optionsForAllow"});
    group({"org.springframework.kafka.core.KafkaTemplate"}, {"send", "sendDefault", "flush", "executeInTransaction"});
    // Types whose methods cannot usefully be listed, such as repositories with derived finders
    // like findByEmail. The "*" entry is narrowed in javaLibraryCall by the exclusions, the setter
    // test and the "Commands" suffix.
    group({"org.springframework.jdbc.core.simple.JdbcClient", "org.springframework.data.repository.CrudRepository",
           "org.springframework.data.repository.PagingAndSortingRepository",
           "org.springframework.data.repository.ListCrudRepository",
           "org.springframework.data.jpa.repository.JpaRepository",
           "org.springframework.data.jpa.repository.JpaSpecificationExecutor",
           "org.springframework.data.redis.connection.RedisConnection", "org.apache.kafka.clients.admin.Admin",
           "org.apache.kafka.clients.admin.AdminClient"},
          {"*"});
    // "close" is named outright here and so counts as IO, although the wildcard exclusions also
    // hold it: those are consulted only for a "*" entry.
    group({"org.springframework.web.socket.WebSocketSession"}, {"sendMessage", "close"});
    group({"jakarta.persistence.EntityManager", "javax.persistence.EntityManager"},
          {"persist", "merge", "remove", "find", "flush", "refresh", "lock"});
    group({"jakarta.persistence.Query", "jakarta.persistence.TypedQuery", "javax.persistence.Query",
           "javax.persistence.TypedQuery"},
          {"getResultList", "getSingleResult", "getResultStream", "executeUpdate"});
    group({"java.sql.Connection"}, {"prepareStatement", "prepareCall", "commit", "rollback", "getMetaData"});
    group({"java.sql.Statement", "java.sql.PreparedStatement", "java.sql.CallableStatement"},
          {"execute", "executeQuery", "executeUpdate", "executeBatch", "executeLargeUpdate", "executeLargeBatch"});
    group({"java.sql.DriverManager", "javax.sql.DataSource"}, {"getConnection"});
    group({"java.net.http.HttpClient"}, {"send", "sendAsync"});
    group({"org.apache.http.client.HttpClient", "org.apache.http.impl.client.CloseableHttpClient"}, {"execute"});
    group({"okhttp3.Call"}, {"execute", "enqueue"});
    group({"org.apache.kafka.clients.producer.Producer", "org.apache.kafka.clients.producer.KafkaProducer"},
          {"send", "flush", "commitTransaction", "initTransactions", "partitionsFor"});
    group({"org.apache.kafka.clients.consumer.Consumer", "org.apache.kafka.clients.consumer.KafkaConsumer"},
          {"poll", "commitSync", "commitAsync", "endOffsets", "beginningOffsets", "offsetsForTimes", "committed",
           "listTopics", "partitionsFor"});
    group({"com.datastax.oss.driver.api.core.CqlSession", "com.datastax.oss.driver.api.core.session.Session"},
          {"execute", "executeAsync", "prepare", "prepareAsync"});
    group({"org.eclipse.paho.client.mqttv3.MqttClient", "org.eclipse.paho.client.mqttv3.MqttAsyncClient",
           "org.eclipse.paho.mqttv5.client.MqttClient", "org.eclipse.paho.mqttv5.client.MqttAsyncClient"},
          {"connect", "connectWithResult", "publish", "subscribe", "unsubscribe", "disconnect"});
    // A plain write is not listed, since Netty queues it until a flush; only the calls that push
    // data out count.
    group({"io.netty.channel.Channel", "io.netty.channel.ChannelHandlerContext",
           "io.netty.channel.ChannelOutboundInvoker"},
          {"writeAndFlush", "flush"});
    // Checks of metadata such as exists and size touch the disk and count just like reads and
    // writes. A method left out, such as isHidden, gets the answer none.
    group({"java.nio.file.Files"},
          {"readAllBytes",     "readAllLines",       "readString",        "lines",
           "write",            "writeString",        "exists",            "notExists",
           "isDirectory",      "isRegularFile",      "isReadable",        "isWritable",
           "size",             "delete",             "deleteIfExists",    "copy",
           "move",             "list",               "walk",              "walkFileTree",
           "find",             "createDirectory",    "createDirectories", "createFile",
           "createTempFile",   "createTempDirectory", "newInputStream",   "newOutputStream",
           "newBufferedReader", "newBufferedWriter", "newByteChannel",    "getLastModifiedTime",
           "setLastModifiedTime", "probeContentType", "readAttributes"});
    // Only methods that reach the file system are listed. getName works on the path text alone and
    // is answered with none.
    group({"java.io.File"}, {"exists", "length", "delete", "mkdir", "mkdirs", "list", "listFiles", "isDirectory",
                             "isFile", "createNewFile", "renameTo", "lastModified", "canRead", "canWrite",
                             "createTempFile"});
    return t;
  }();
  return table;
}

// Consulted only for types with a "*" entry. A name added here has no effect on types that list
// their methods one by one.
const std::unordered_set<std::string_view>& javaWildcardExclusions() {
  static const std::unordered_set<std::string_view> names = {
      "close", "isClosed", "isOpen", "toString", "hashCode", "equals", "getNativeConnection", "isPipelined",
      "isQueueing",
  };
  return names;
}

// Compared by exact, fully qualified name with no look at supertypes, which is why List and
// ArrayList both have entries. A nested type is written with a dot, as in "java.util.Map.Entry".
const std::unordered_set<std::string_view>& javaPureTypes() {
  static const std::unordered_set<std::string_view> types = {
      "java.util.List",
      "java.util.ArrayList",
      "java.util.LinkedList",
      "java.util.Map",
      "java.util.HashMap",
      "java.util.LinkedHashMap",
      "java.util.TreeMap",
      "java.util.Map.Entry",
      "java.util.Set",
      "java.util.HashSet",
      "java.util.LinkedHashSet",
      "java.util.TreeSet",
      "java.util.Collection",
      "java.util.Collections",
      "java.util.Arrays",
      "java.util.Optional",
      "java.util.Objects",
      "java.util.UUID",
      "java.util.Deque",
      "java.util.ArrayDeque",
      "java.util.StringJoiner",
      "java.util.Comparator",
      "java.util.BitSet",
      "java.util.EnumMap",
      "java.util.EnumSet",
      "java.util.Base64",
      "java.util.concurrent.ConcurrentHashMap",
      "java.util.concurrent.ConcurrentMap",
      "java.util.concurrent.CopyOnWriteArrayList",
      "com.fasterxml.jackson.databind.JsonNode",
      "com.google.gson.JsonObject",
      "com.google.gson.JsonElement",
      "com.google.gson.JsonArray",
      "com.google.gson.JsonPrimitive",
      "org.apache.commons.lang3.StringUtils",
      "org.apache.commons.collections4.CollectionUtils",
  };
  return types;
}

// The closing dot keeps a match on a package boundary: "java.time." covers java.time.LocalDate and
// its subpackages, but not java.timer.Clock.
const std::vector<std::string_view>& javaPurePrefixes() {
  static const std::vector<std::string_view> prefixes = {
      "java.util.stream.",
      "java.util.concurrent.atomic.",
      "java.time.",
      "com.fasterxml.jackson.databind.node.",
      "com.google.common.collect.",
      "io.swagger.v3.oas.models.",
  };
  return prefixes;
}

// The IO table is asked first, then the exact pure names, then the prefixes. The type must be
// fully qualified: "java.util.List" is pure, while a bare "List" matches nothing and gives none,
// as does an empty type.
javaLibraryAnswer javaLibraryCall(std::string_view type, std::string_view method) {
  const auto& io = javaIOPrimitives();
  if (auto it = io.find(type); it != io.end()) {
    for (std::string_view entry : it->second) {
      if (entry == method) return javaLibraryAnswer::ioPrimitive;
      // For JpaRepository, "saveAll" passes all three tests and is IO, while "close" fails the
      // first, "setEntityClass" the second and, on RedisConnection, "stringCommands" the third.
      // Failing them does not end the loop, so a name listed beside "*" would still match.
      if (entry == "*" && javaWildcardExclusions().count(method) == 0 && !javaAccessor(method) &&
          !method.ends_with("Commands")) {
        return javaLibraryAnswer::ioPrimitive;
      }
    }
    // A class of the IO table is never pure.
    return javaLibraryAnswer::none;
  }
  if (javaPureTypes().count(type) > 0) return javaLibraryAnswer::pure;
  for (std::string_view prefix : javaPurePrefixes()) {
    if (type.starts_with(prefix)) return javaLibraryAnswer::pure;
  }
  return javaLibraryAnswer::none;
}

// These names mark a method as IO whatever class declares it.
bool javaQueryAnnotation(const Annotations& annotations) {
  return hasAnnotation(annotations, {"Query", "Modifying", "Procedure"});
}

// Meaningful only inside a DAO, where methodPerformsIO asks for it. Names such as Insert or Delete
// prove nothing in other classes.
bool javaRoomOp(const Annotations& annotations) {
  return hasAnnotation(annotations, {"Query", "Insert", "Update", "Delete", "Upsert", "RawQuery"});
}

// The annotation test needs no enclosing scope and so runs before the null check. After it the
// class decides, with the scope's flags tried from the broadest rule to the narrowest.
bool astWalker::methodPerformsIO(const Annotations& annotations) const {
  if (javaQueryAnnotation(annotations)) return true;
  const routeScope* scope = currentRoute();
  if (scope == nullptr) return false;
  // Every method of such a type counts, annotated or not.
  if (scope->isFeignClient || scope->isRepository) return true;
  // A DAO may also hold helpers without IO, so each method needs an operation annotation of its
  // own. Query has already been answered by the first test, so the other names matter here.
  if (scope->isDao) return javaRoomOp(annotations);
  return false;
}

}  // namespace tarvo::javaextractor
