// What the intent explainer's verdict families share: the sets they pass
// each other, tolerant prop readers and the one-evidence insight they all
// make.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "internal/base/str.h"
#include "internal/facts/fact.h"

namespace tarvo::explainers::intentcheck {

// Repository labels, in byte order (the anchor notices list them so).
using RepoSet = std::set<std::string, std::less<>>;
// File paths of retired pages, each in its stored and its unprefixed form.
using PageSet = std::unordered_set<std::string, base::StrHash, base::StrEq>;

// The texts of a list prop: a list of texts as it is, or the text members
// of a list of values (the form a fact read back from facts.jsonl carries).
// Empty for an absent prop or one of any other type.
std::vector<std::string_view> propTexts(const facts::Fact& f, std::string_view key);

// The fact's file without the "<repo>/" a union puts in front of it; the
// file as it is when it does not start so.
std::string_view unprefixedFile(const facts::Fact& f);

// An insight whose one evidence item carries only a fact and a detail.
facts::Insight factInsight(std::string title, std::string description, double confidence,
                           std::string_view fact, std::string detail, std::vector<std::string> actions);

}  // namespace tarvo::explainers::intentcheck
