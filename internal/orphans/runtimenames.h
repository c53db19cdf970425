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
#include <utility>
#include <vector>

namespace tarvo::orphans {

// Reads one file's identifiers as the identifier scan hands them out and
// keeps the prefixes of the names it builds at run time:
// - those it filters names by (startswith("m0"), startsWith('on'),
//   start_with?("handle_"), str_starts_with($n, 'wp_'),
//   strings.HasPrefix(n, "Test")), but only when the file also lists the
//   members of a namespace (__dict__, dir(), vars(), globals(),
//   getmembers, instance_methods, Object.keys, get_class_methods,
//   reflect's NumMethod and their kin): a prefix test alone filters data
//   far more often than names;
// - those a dynamic lookup joins to a value (getattr(self, "irc_%s" % c),
//   getattr(self, "_stat_" + k), send("export_#{f}"),
//   call_user_func([$this, 'get' . $x]), method_exists($o, "on{$e}")),
//   and a Ruby name built to be sent ("eachauto#{kind}".to_sym).
class prefixFilterScan {
 public:
  // word is an identifier of code in text, a view into it.
  void identifier(std::string_view text, std::string_view word);
  // The prefixes found, each once, in order of appearance.
  std::vector<std::string> take();

 private:
  void keep(std::vector<std::string>& into, std::string_view prefix);
  // A dynamic lookup's arguments from end, past the lookup's name.
  void lookup(std::string_view text, size_t end);

  bool listsNames_ = false;
  std::vector<std::string> prefixes_;  // of filters, kept once the file lists names
  std::vector<std::string> lookups_;   // of dynamic lookups
};

// Reads one PHP file's identifiers and keeps whether it calls a method by
// a name held in a variable ($handler->$method()) after asking whether
// the object has it (method_exists, is_callable): a front controller that
// runs the method a request names. Then every public method of the types
// it makes or tests that object against (new Handler_Public, instanceof
// IHandler, implements_interface($h, 'IHandler')), and of their
// subtypes, is reached by a request.
class dispatchScan {
 public:
  void identifier(std::string_view text, std::string_view word);
  // The types of the objects the file dispatches on, when it asks first;
  // else none.
  std::vector<std::string> take();

 private:
  bool checks_ = false;  // method_exists, is_callable
  // A variable and a type it is made as or tested against.
  std::vector<std::pair<std::string, std::string>> typed_;
  std::vector<std::string> dispatched_;  // variables a method is called on by name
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

// Whether each member belongs to a family of type dispatch: a name of a
// lower-case prefix, an underscore and a capitalised type name
// (transform_UnfoldExpression, visit_ClassDef, irc_RPL_WELCOME), which a
// visitor builds from the class of what it visits, shared by at least three
// members of one file. Only for languages whose own names are snake case,
// where a capital after the underscore is a type's or a constant's name.
std::vector<bool> inTypeDispatchFamily(std::span<const familyMember> members);

}  // namespace tarvo::orphans
