// The verdict as JSON: the record's keys in their order, two blanks of
// indentation, no trailing line break. The attached sources are not part of
// it.
#pragma once

#include <string>

#include "internal/base/error.h"

namespace tarvo::base {
class JsonWriter;
}

namespace tarvo::check {

struct Verdict;
struct Policy;
struct Census;
struct IntersectionGrading;
struct Reviewers;
struct Suppression;

base::Result<std::string> JSON(const Verdict& v);

void WriteJSON(base::JsonWriter& w, const Verdict& v);
void WriteJSON(base::JsonWriter& w, const Policy& p);
void WriteJSON(base::JsonWriter& w, const Census& c);
void WriteJSON(base::JsonWriter& w, const IntersectionGrading& g);
void WriteJSON(base::JsonWriter& w, const Reviewers& r);
void WriteJSON(base::JsonWriter& w, const Suppression& s);

}  // namespace tarvo::check
