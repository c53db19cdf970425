// The pieces of the text report that render.cpp and render_delta.cpp share:
// the finding and frame writers, the delta and attachment blocks, and the
// small formatting rules (number forms, signed counts, shortened names, kind
// orders). Each writer appends to the report's buffer; none fails.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/diff/diff.h"
#include "internal/facts/fact.h"

namespace tarvo::check {

struct Verdict;           // verdict.h
struct ExcludedProducer;  // verdict.h

// At most this many entries of a delta list are shown.
inline constexpr size_t kRenderListCap = 12;

// A number with exactly two decimals, or to the nearest whole number;
// not-a-number and the infinities as "NaN", "+Inf", "-Inf".
std::string fixed2(double x);
std::string fixed0(double x);

// The one-line findings of a section, each with its first detail and frame.
void writeFindings(std::string& out, const Verdict& v, const std::vector<facts::Insight>& findings);
// The file, line and caret underline an evidence item names, when its file
// can be read.
void writeFrame(std::string& out, const Verdict& v, const facts::Evidence& e);
// Filler (tabs where the source has tabs) and carets under the evidence's
// column span; "" when the column lies off the line.
std::string underline(std::string_view source_line, const facts::Evidence& e);

void writeIntersection(std::string& out, const Verdict& v);
std::string exclusionTally(const ExcludedProducer& p);
void writeComparability(std::string& out, const Verdict& v);
void writeKinds(std::string& out, const std::vector<diff::WarningKind>& kinds);
void writeBreaches(std::string& out, const Verdict& v);
void writeGuidance(std::string& out, const Verdict& v);
void writeReviewers(std::string& out, const Verdict& v);
void writeAlteredFindings(std::string& out, const Verdict& v);
// Whether a change shows: its one-line titles or two-decimal confidences differ.
bool displayDiffers(const diff::InsightChange& c);
void writeWhatChanged(std::string& out, const Verdict& v);

// The kinds counted above zero in either map, once each, in fact kind order.
std::vector<std::string> sortedKinds(const std::map<std::string, int64_t>& added,
                                     const std::map<std::string, int64_t>& removed);
// "+a / -r", "-r" or "+a".
std::string signedCounts(int64_t added, int64_t removed);
// "  (kind ±n, …)" over every edge kind of either map; "" for none.
std::string edgeKindBreakdown(const std::map<std::string, int64_t>& added,
                              const std::map<std::string, int64_t>& removed);
void writeFactLines(std::string& out, std::string_view heading, const std::vector<facts::Fact>& facts);
void writeEdgeLines(std::string& out, std::string_view heading, const std::vector<diff::Edge>& edges);
// The directory part of a dependency's "dir -> target" source; else the source.
std::string_view edgeSource(const diff::Edge& e);
// "file:line", the file alone, or "".
std::string location(const facts::Fact& f);
// The name, or "…" and its last 43 code points when longer than 44.
std::string shortenedName(std::string_view name);
// The plural label of a fact kind ("dependencies", "storage", "symbols").
std::string kindLabel(std::string_view kind);
// The rank of a relation kind in the report's edge order.
int edgeKindRank(std::string_view kind);

}  // namespace tarvo::check
