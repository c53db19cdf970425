// The canonical byte encodings that decide which props maps and relation
// lists Store::Freeze lets facts share. They exist only while Freeze runs:
// never stored, sent or compared with anything else.
//
// A length-prefixed text is its byte length, ":" and its bytes. A props map
// is its entry count, ":", then each key (ascending) as a length-prefixed
// text followed by its value: z null; T or F a boolean; i and the decimal
// digits an integer (there is one integer type, so one tag); f and the
// shortest text that reads back to the same value a float; s and a
// length-prefixed text; S, the count, ":" and length-prefixed texts a list of
// texts; A, the count, ":" and the element values a list of values; m and
// the map's encoding a map of values. A map of texts has no encoding, and
// neither has a props map holding one at any depth. Value types stay apart:
// the integer 1 (i1) and the float 1 (f1) differ.
#pragma once

#include <string>

#include "internal/facts/fact.h"

namespace tarvo::facts {

// Appends the encoding of the map to out; false when the map, at some depth,
// holds a value that has none (out then holds a partial encoding).
bool AppendProps(std::string& out, const ValueMap& props);

// The relation count, ":", then the kind and target of each relation in list
// order, each as a length-prefixed text.
void AppendRelations(std::string& out, const RelationList& relations);

}  // namespace tarvo::facts
