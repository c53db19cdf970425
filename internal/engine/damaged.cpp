/*
 * Turns the damage an extractor met in its files into parse errors with readable text, and carries
 * those errors through the extractor cache. DamagedFileErrors matches each damaged file with the
 * symbols extracted from it, builds one message and logs it. For the cache, the errors are
 * appended to the fact list as records of a kind of their own and later cut off its end again.
 * That works only while the records remain the last entries of the list.
 */
#include "internal/engine/damaged.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "internal/base/log.h"

namespace tarvo::engine {

namespace {

// How far above a body's head line the symbol of its declaration may sit
// (annotations, a head written over several lines).
constexpr uint32_t kHeadReach = 3;

// Writes one-line spans as a single number: {3,3} and {7,9} give "3, 7-9".
std::string lineSpans(const std::vector<std::pair<uint32_t, uint32_t>>& spans) {
  std::string out;
  for (const auto& [first, last] : spans) {
    if (!out.empty()) out += ", ";
    out += first == last ? fmt::format("{}", first) : fmt::format("{}-{}", first, last);
  }
  return out;
}

}  // namespace

std::vector<facts::ParseError> DamagedFileErrors(std::string_view extractor,
                                                 const std::vector<base::DamagedFile>& files,
                                                 const std::vector<facts::Fact>& facts) {
  std::vector<facts::ParseError> out;
  if (files.empty()) return out;
  // The symbols of the damaged files, by line.
  std::map<std::string_view, std::multimap<uint32_t, std::string_view>, std::less<>> symbols;
  // Every damaged file gets an entry up front. Symbols of other files are thereby ignored below,
  // and the lookup in the message loop finds an entry even for a file without symbols.
  for (const base::DamagedFile& f : files) symbols.try_emplace(f.file);
  for (const facts::Fact& fact : facts) {
    if (fact.kind.view() != "symbol") continue;
    auto it = symbols.find(fact.file.view());
    if (it == symbols.end()) continue;
    // A negative line is raised to 0 before the cast; as an unsigned number it would sort behind
    // every head line.
    it->second.emplace(static_cast<uint32_t>(std::max(fact.line, 0)), fact.name.view());
  }
  out.reserve(files.size());
  for (const base::DamagedFile& f : files) {
    const auto& declared = symbols.find(f.file)->second;
    // Code nested too deep to read is no syntax error of its own.
    const bool only_deep = f.left_out.empty() && f.error_line == 0 && f.too_deep_line != 0;
    std::string msg = fmt::format("{}: {} declaration(s) kept", only_deep ? "parsed in part" : "parsed with syntax errors",
                                  declared.size());
    std::vector<std::string> bodies;
    for (const uint32_t head : f.bodies) {
      // The last symbol on the head line or just above it.
      auto it = declared.upper_bound(head);
      if (it != declared.begin() && std::prev(it)->first + kHeadReach >= head) {
        bodies.emplace_back(std::prev(it)->second);
      } else {
        bodies.push_back(fmt::format("the declaration at line {}", head));
      }
    }
    if (!bodies.empty()) {
      std::string names;
      for (const std::string& b : bodies) names += (names.empty() ? "" : ", ") + b;
      msg += fmt::format("; {} whose body did not read: {}", bodies.size(), names);
    }
    if (!f.left_out.empty()) {
      const bool one = f.left_out.size() == 1 && f.left_out[0].first == f.left_out[0].second;
      msg += fmt::format("; {} {} left out", one ? "line" : "lines", lineSpans(f.left_out));
    }
    if (f.error_line != 0) msg += fmt::format("; an error at line {} stays", f.error_line);
    if (f.too_deep_line != 0) {
      msg += fmt::format("; code nested deeper than {} levels from line {} was not read", f.nesting_limit,
                         f.too_deep_line);
    }
    if (f.budget_spent) msg += "; the search for the errors' declarations stopped at its budget";
    out.push_back({std::string(extractor), f.file, std::move(msg)});
    LogDamagedFile(out.back());
  }
  return out;
}

void LogDamagedFile(const facts::ParseError& error) {
  // Every damaged file is named, one line each, whether lines were cut or
  // the error stayed where the grammar left it.
  base::logf("[engine] extractor {}: {}: {}", error.extractor, error.file, error.msg);
}

// The message travels in the record's name and the path in its file. The extractor's name is not
// stored, so the reader has to supply it.
void AppendParseErrorRecords(std::vector<facts::Fact>& facts, const std::vector<facts::ParseError>& errors) {
  for (const facts::ParseError& e : errors) {
    facts::Fact record;
    record.kind = facts::Str(kParseErrorRecord);
    record.name = facts::Str(e.msg);
    record.file = facts::Str(e.file);
    facts.push_back(std::move(record));
  }
}

std::vector<facts::ParseError> TakeParseErrorRecords(std::vector<facts::Fact>& facts, std::string_view extractor) {
  // Counts back from the end to the first entry that is no record: with ten facts and two records
  // it stops at 10. Without records it stays at the size, and nothing is removed.
  size_t from = facts.size();
  while (from > 0 && facts[from - 1].kind.view() == kParseErrorRecord) --from;
  std::vector<facts::ParseError> out;
  out.reserve(facts.size() - from);
  for (size_t i = from; i < facts.size(); ++i) {
    out.push_back({std::string(extractor), std::string(facts[i].file.view()), std::string(facts[i].name.view())});
  }
  // The texts were copied into strings above, so the records can be dropped now.
  facts.resize(from);
  return out;
}

}  // namespace tarvo::engine
