/*
 * Checks the I/O rules on small inputs: module specifiers, the names bound by imports, single
 * calls, and constructor or target names. The call tests parse one statement, step down to its
 * call node and pass that node on with the kinds and source of the same parse. The specifier,
 * constructor and target checks need no parse.
 */
#include "internal/extractors/tsextractor/io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/extractors/tsextractor/testutil.h"

namespace tarvo::tsextractor {
namespace {

using testing::ParsedTS;
using testing::ParseTS;

TEST(NetworkModules, SpecifiersNamingClients) {
  for (const char* yes : {"axios", "axios/lib/core", "node-fetch", "ky", "../network/api", "./network/client"}) {
    EXPECT_TRUE(tsIsNetworkModule(yes)) << yes;
  }
  // These fail for different reasons: "axios/utils" and "../network/types" are refused for their
  // last segment, "@scope/http" because its first segment is "@scope", and "networking/x" because
  // a segment has to match in full.
  for (const char* no : {"", "fs", "fs/promises", "../network/types", "axios/utils", "@scope/http", "./api",
                         "networking/x"}) {
    EXPECT_FALSE(tsIsNetworkModule(no)) << no;
  }
}

TEST(NetworkModules, IOImportBindingsAreDefaultAndNamespaceImportsOnly) {
  ParsedTS p = ParseTS(
      "import api from '../network/api';\n"
      "import { get } from 'axios';\n"
      "import * as net from \"../network/client\";\n"
      "import * as types from '../network/types';\n"
      "import ky, { HTTPError } from 'ky';\n"
      "import http from '@scope/http';\n"
      "import 'axios';\n"
      "function f() { import('axios') }\n");
  // The expected order is by name, not by statement: net is imported before ky. The import of
  // 'axios' for its side effects and the one inside the function bind nothing.
  EXPECT_THAT(buildIOImportBindings(*p.kinds, p.root, p.source), ::testing::ElementsAre("api", "ky", "net"));
}

struct IOCase {
  const char* call;
  bool io;
};

TEST(DirectIO, CallsThatReachTheNetworkFilesOrADatabase) {
  const NameSet io_imports = {"api", "ky"};
  // The cases cover the callee shapes: a bare name, a member call judged by root or method, and
  // others. In make()(url) the callee is itself a call, and obj['fetch'] is a subscript, so
  // neither has a name to look up.
  const IOCase cases[] = {
      {"fetch(url)", true},
      {"axios(url)", true},
      {"axios.get(url)", true},
      {"window.fetch(url)", false},
      {"fs.promises.readFile(p)", true},
      {"fsp.readFile(p)", false},
      {"api.get(u)", true},
      {"ky(url)", true},
      {"prisma.user.findMany()", true},
      {"repo.findOne(id)", true},
      {"navigator.sendBeacon(u, b)", true},
      {"users.find(x => x)", false},
      {"importScripts('a.js')", true},
      {"make()(url)", false},
      {"obj['fetch'](url)", false},
  };
  for (const IOCase& c : cases) {
    ParsedTS p = ParseTS(std::string(c.call) + ";");
    // The root's first named child is the expression statement, and its first named child is the
    // call. The assertion below stops the test if a case parses to something else.
    TSNode call = ts_node_named_child(ts_node_named_child(p.root, 0), 0);
    ASSERT_EQ(p.kinds->Of(call), "call_expression") << c.call;
    EXPECT_EQ(tsIsIOCall(*p.kinds, call, p.source, io_imports), c.io) << c.call;
  }
}

TEST(DirectIO, HandingFetchToSomeone) {
  const NameMap none;
  // With fetch bound by an import the answer is false for each source, even for retry(fetch, 3),
  // since the name no longer means the global function.
  const NameMap own = {{"fetch", "src/http.fetch"}};
  for (auto [src, want] : {std::pair{"retry(fetch, 3);", true}, std::pair{"retry(window.fetch);", false},
                           std::pair{"retry(fetcher);", false}, std::pair{"retry();", false}}) {
    ParsedTS p = ParseTS(src);
    TSNode call = ts_node_named_child(ts_node_named_child(p.root, 0), 0);
    EXPECT_EQ(tsPassesFetch(*p.kinds, call, p.source, none), want) << src;
    EXPECT_FALSE(tsPassesFetch(*p.kinds, call, p.source, own)) << src;
  }
}

TEST(DirectIO, ConstructorsAndAngularTargets) {
  EXPECT_TRUE(tsIsIOConstructor("WebSocket"));
  EXPECT_TRUE(tsIsIOConstructor("EventSource"));
  EXPECT_FALSE(tsIsIOConstructor("window.WebSocket"));
  EXPECT_TRUE(tsIsAngularHTTPTarget("@angular/common/http.HttpClient.get"));
  EXPECT_FALSE(tsIsAngularHTTPTarget("@angular/common/http.HttpClient.foo"));
}

TEST(DirectIO, MemberCallPartsAndCalleeRoot) {
  ParsedTS p = ParseTS("a.b.c(1);");
  TSNode call = ts_node_named_child(ts_node_named_child(p.root, 0), 0);
  auto [receiver, method] = tsMemberCall(*p.kinds, call, p.source);
  EXPECT_EQ(receiver, "a.b");
  EXPECT_EQ(method, "c");
  EXPECT_EQ(tsCalleeRoot("a.b"), "a");
  EXPECT_EQ(tsCalleeRoot("ab"), "ab");
  ParsedTS plain = ParseTS("f(1);");
  auto none = tsMemberCall(*plain.kinds, ts_node_named_child(ts_node_named_child(plain.root, 0), 0), plain.source);
  EXPECT_TRUE(none.first.empty() && none.second.empty());
}

}  // namespace
}  // namespace tarvo::tsextractor
