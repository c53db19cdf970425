// Reading the route recognisers' facts in tests: one line per fact that
// shows what a reader checks first, and the fixture files they read.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/format.h"
#include "internal/facts/fact.h"

namespace tarvo::tsextractor::testing {

// "METHOD name file:line framework".
inline std::string routeLine(const facts::Fact& f) {
  return f.PropString("method").str() + " " + f.name.str() + " " + f.file.str() + ":" + std::to_string(f.line) + " " +
         f.PropString("framework").str();
}

inline std::vector<std::string> routeLines(const std::vector<facts::Fact>& facts) {
  std::vector<std::string> out;
  for (const facts::Fact& f : facts) out.push_back(routeLine(f));
  return out;
}

// The bytes of a file under the package's testdata directory.
inline std::string readTestdata(std::string_view rel) {
  std::ifstream in(std::string(TARVO_TESTDATA) + "/" + std::string(rel), std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  return buf.str();
}

}  // namespace tarvo::tsextractor::testing
