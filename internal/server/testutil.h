// Shared pieces of the server's tests: golden files of the tools' answers
// (under the package's testdata/) and a fixture with a server over an engine.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "internal/base/golden_test.h"
#include "internal/base/json_reader.h"
#include "internal/base/value.h"
#include "internal/config/config.h"
#include "internal/engine/engine.h"
#include "internal/server/server.h"

namespace tarvo::server::testing {

// Compares text with testdata/<rel>; TARVO_UPDATE_GOLDEN=1 rewrites the file
// instead, for a change of wording made on purpose.
inline void ExpectGolden(const std::string& rel, const std::string& text) {
  base::testing::ExpectGoldenFile(std::string(TARVO_TESTDATA) + "/" + rel, text);
}

// A JSON text the test expects to be valid, read into a Value (numbers as
// floats). Our own reader rather than a header-only library keeps these
// tests quick to compile.
inline base::Value ParseJson(std::string_view text) {
  auto v = base::parse_json(text);
  EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().message()) << "\n" << text;
  return v.ok() ? std::move(*v) : base::Value();
}

// The value at a path of object keys and list indexes, a null Value when a
// step is missing: JsonAt(response, "result", "content", 0, "text").
inline const base::Value& JsonAt(const base::Value& v) { return v; }
template <class... Rest>
const base::Value& JsonAt(const base::Value& v, std::string_view key, Rest... rest);
template <class... Rest>
const base::Value& JsonAt(const base::Value& v, size_t index, Rest... rest) {
  static const base::Value kNull;
  const base::ValueList* list = v.as_list();
  if (list == nullptr || index >= list->size()) return kNull;
  return JsonAt((*list)[index], rest...);
}
template <class... Rest>
const base::Value& JsonAt(const base::Value& v, std::string_view key, Rest... rest) {
  static const base::Value kNull;
  const base::ValueMap* map = v.as_map();
  const base::Value* member = map ? map->find(key) : nullptr;
  return member ? JsonAt(*member, rest...) : kNull;
}

// The text at a path, "" when it is missing or no text.
template <class... Path>
std::string JsonText(const base::Value& v, Path... path) {
  const base::Str* s = JsonAt(v, path...).as_string();
  return s ? std::string(s->view()) : std::string();
}

// A name a hostile repository can give a file or a symbol: a line feed
// before a GitHub Actions workflow command, and a terminal escape.
inline constexpr std::string_view kHostileName = "app/new\n::error file=x,line=1::INJECTED\x1b[31m.py";

// Whether an answer shows names as printable text only: no raw escape,
// and no line the hostile name starts.
inline void ExpectPrintableAnswer(std::string_view text) {
  EXPECT_EQ(text.find('\x1b'), std::string_view::npos) << text;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = std::min(text.find('\n', at), text.size());
    EXPECT_FALSE(text.substr(at, nl - at).starts_with("::error")) << text;
    at = nl + 1;
  }
}

// A server over a fresh engine with the default configuration; tests
// publish what they serve through the engine.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = engine::Engine::New(std::make_shared<config::Config>(config::Default()));
    ASSERT_TRUE(made.ok());
    eng_ = std::move(*made);
    s_ = Server::New(eng_, std::make_shared<config::Config>(config::Default()));
  }

  std::shared_ptr<engine::Engine> eng_;
  std::unique_ptr<Server> s_;
};

}  // namespace tarvo::server::testing
