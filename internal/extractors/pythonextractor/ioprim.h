// Library calls as I/O, pure or unknown: one fixed table of Python libraries
// and the classification of a dotted call name against it (ioprim.cpp).
#pragma once

#include <string>
#include <string_view>

#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {

// One library of the table.
struct pyLibrary {
  StringList io;       // member patterns whose call is I/O
  StringList neutral;  // neither I/O nor pure
  bool open = false;   // a member not found to be I/O stays unknown
  StringList clients;  // suffixes of client class names
  StringList helpers;  // client methods that are no requests ("*x", "x*", "x")
  // Whether the member path is a request on one of the client classes.
  bool isClientRequest(std::string_view member) const;
};

// Library prefix ("os", "google.cloud", "io.StringIO") to its description.
const std::map<std::string, pyLibrary, std::less<>>& pyIOLibraries();

enum class pyCallKind { pyCallUnknown = 0, pyCallIO = 1, pyCallPure = 2 };
pyCallKind pyLibraryCall(std::string_view name);
// The candidate names of a member path ("path.exists" gives "path.exists" and
// "exists"; "Session.get" gives "Session.get" and "Session.*").
StringList pyMemberNames(std::string_view member);

// The classified library calls of one fact.
struct pyLibraryCalls {
  StringSet ioCalls;
  StringSet pureCalls;
  void note(std::string_view name, bool countPure);
  // Writes "io_direct", "io_calls" and "pure_calls" from what was noted.
  void mark(facts::Fact& fact) const;
};

}  // namespace tarvo::pythonextractor
