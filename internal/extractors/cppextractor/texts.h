// Texts nearly every fact of the C and C++ extractor repeats, made once so
// that facts share them instead of holding copies of their own.
#pragma once

#include <string_view>

#include "internal/base/str.h"

namespace tarvo::cppextractor {

struct cppTexts {
  base::Str symbol{"symbol"}, dependency{"dependency"}, module{"module"};
  base::Str declares{"declares"}, implements{"implements"}, imports{"imports"};
  base::Str language{"language"}, symbolKind{"symbol_kind"}, exported{"exported"}, receiver{"receiver"},
      unionKey{"union"}, scoped{"scoped"}, include{"include"}, includeStyle{"include_style"}, source{"source"},
      internal{"internal"}, external{"external"}, hasBody{"has_body"}, staticKey{"static"}, virtualKey{"virtual"},
      constKey{"const"}, templated{"templated"}, calls{"calls"}, instantiates{"instantiates"},
      funcPtrCandidate{"func_ptr_candidate"}, receiverCallCandidate{"receiver_call_candidate"};
};

// Between the directory and the name of a call written or expanded as
// `::name(...)` ("io.::read"), until the merge resolves it to a free
// function or leaves it as "io.read".
inline constexpr std::string_view globalCallMark = ".::";

inline const cppTexts& cppT() {
  static const cppTexts texts;
  return texts;
}

}  // namespace tarvo::cppextractor
