// Names a program builds at run time from a literal prefix: a loader that
// lists a module's members and runs those whose name starts with "m0"
// (migrations run from module.__dict__), a registry that takes every
// method starting with "handle_". No call names such a function, yet the
// loop reaches the whole family, so the dead-code finder's source guard
// counts it as used.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::orphans {

// Reads one file's identifiers as the identifier scan hands them out and
// keeps the prefixes the file filters names by (startswith("m0"),
// startsWith('on'), start_with?("handle_"), str_starts_with($n, 'wp_'),
// strings.HasPrefix(n, "Test")), but only when the file also lists the
// members of a namespace (__dict__, dir(), vars(), globals(), getmembers,
// instance_methods, Object.keys, get_class_methods, reflect's NumMethod
// and their kin): a
// prefix test alone filters data far more often than names.
class prefixFilterScan {
 public:
  // word is an identifier of code in text, a view into it.
  void identifier(std::string_view text, std::string_view word);
  // The prefixes found, each once, in order of appearance; none when the
  // file lists no namespace.
  std::vector<std::string> take();

 private:
  bool listsNames_ = false;
  std::vector<std::string> prefixes_;
};

// A declared function or method that a prefix may reach.
struct familyMember {
  std::string_view file;
  std::string_view name;  // its simple name
};

// Whether each member belongs to a family one of the prefixes opens: at
// least two members of one file whose names start with it and go on past
// it. A lone function that happens to share a prefix is no family.
std::vector<bool> inPrefixFamily(std::span<const familyMember> members, std::span<const std::string> prefixes);

}  // namespace tarvo::orphans
