// The one flag parser of every subcommand, with the conventions users know
// from Go programs:
//   - "-name" and "--name" are the same flag; "-name=value" and
//     "-name value" give a value, except that a boolean takes one only
//     through "=" ("-dry-run=false");
//   - parsing stops before the first argument that is not a flag ("-" alone
//     is not one) and after "--"; what follows is left in Args();
//   - a flag among the arguments left (before any "--") is an error, since
//     it would otherwise be silently ignored; "-h" or "--help" there still
//     asks for help;
//   - "-h" and "-help" (when not defined) print the usage and fail with
//     ErrHelp; an unknown flag prints "flag provided but not defined: -x"
//     and the usage, and fails. Every failure is written to the output
//     before the usage, on its own line.
// Callers end at once when Parse fails: with status 0 after a help request,
// which is no error, and 2 after any other failure (ParseOrStatus).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"
#include "internal/base/io.h"

namespace tarvo::command {

// The error of Parse when help was asked for.
inline const base::ErrorTag ErrHelp{"flag: help requested"};

// Whether the word asks for help: "-h", "--h", "-help" or "--help".
bool isHelpFlag(std::string_view word);
// Whether a word before any "--" asks for help: for a command that reads
// its words itself before it hands them to a flag set.
bool asksForHelp(const std::vector<std::string>& args);

// The status of a command that ends when its flags are parsed: 0 after a
// help request (the usage is printed), 2 after any other failure.
inline constexpr int kHelpStatus = 0;
inline constexpr int kUsageStatus = 2;

class FlagSet {
 public:
  // name appears in the default usage ("Usage of <name>:"); messages and the
  // usage go to output, which must outlive the set.
  FlagSet(std::string name, base::ByteSink& output);
  ~FlagSet();
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Defining a flag stores its default in *target at once; target must
  // outlive the set. Defining a name twice is a programming error (aborts).
  void BoolVar(bool* target, std::string name, bool value, std::string usage);
  void StringVar(std::string* target, std::string name, std::string value, std::string usage);
  void IntVar(int64_t* target, std::string name, int64_t value, std::string usage);
  // A decimal or exponent number ("0.8", "1e-1"); listed as "float".
  void FloatVar(double* target, std::string name, double value, std::string usage);
  // A flag that calls fn with each value given (so it may repeat); a failure
  // of fn is reported as an invalid value.
  void Func(std::string name, std::string usage, std::function<base::Status(std::string_view)> fn);

  // Parses args (the arguments after the subcommand's name).
  base::Status Parse(const std::vector<std::string>& args);
  // Parses as a subcommand's entry does: nullopt when the command goes on,
  // else the status it ends with at once, kHelpStatus or kUsageStatus.
  std::optional<int> ParseOrStatus(const std::vector<std::string>& args);

  // The arguments left after parsing.
  const std::vector<std::string>& Args() const { return args_; }
  // Whether the flag was given on the command line.
  bool IsSet(std::string_view name) const;

  const std::string& Name() const { return name_; }
  base::ByteSink& Output() const { return *output_; }

  // The flag list, sorted by name: "  -name" and, when the usage names a
  // value, " <value name>"; then the usage on the same line after a tab when
  // the head is at most 4 bytes long, else on the next line after four
  // blanks and a tab; then " (default ...)" for a non-zero default, unless
  // the usage already says "(default".
  // A name in backquotes inside the usage is the value name; otherwise
  // strings show "string", ints "int", floats "float", Func "value" and
  // booleans nothing.
  void PrintDefaults() const;
  std::string Defaults() const;

  // What the positional arguments are called in the error for a flag
  // written after them ("flags go before the path; ...").
  std::string positional_name = "path";

  // What Parse prints for -h and after a failure. The default writes
  // "Usage of <name>:\n" (or "Usage:\n" for an empty name) and the defaults.
  std::function<void()> usage;

 private:
  struct Flag;
  Flag* Lookup(std::string_view name) const;
  void Define(std::unique_ptr<Flag> flag);
  // Fails on the first flag-like word of Args() before any "--".
  base::Status CheckPositionals();
  // Writes the message and the usage, and answers the message as error.
  base::Error Fail(std::string message);

  std::string name_;
  base::ByteSink* output_;
  std::vector<std::unique_ptr<Flag>> flags_;
  std::vector<std::string> set_;
  std::vector<std::string> args_;
};

}  // namespace tarvo::command
