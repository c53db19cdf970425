/*
 * Turns a subcommand's words into values written straight to the caller's variables, and prints
 * errors, usage and the flag list. Each typed definition stores the default in its target and
 * wraps the conversion in a closure; Parse looks a word up by name, hands the text to that closure
 * and records the flag as set. Flags therefore have to be defined, and a custom usage installed,
 * before Parse. It stops at the first mistake, so flags read earlier have already changed their
 * targets. What is left goes to Args(), where flag-like words are searched for unless "--" ended
 * the flags.
 */
#include "pkg/command/flags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "internal/base/format.h"

namespace tarvo::command {
namespace {

const base::ErrorTag kErrParse{"parse error"};
const base::ErrorTag kErrRange{"value out of range"};

// A boolean flag without a value reaches this as "true". Other spellings, such as "yes" or "tRUE",
// are parse errors.
base::Result<bool> ParseBool(std::string_view s) {
  for (auto t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (auto f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return kErrParse;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Above every base used here, so the caller's comparison with the base rejects the character.
  return 99;
}

// A 64-bit integer with its base taken from the prefix: "0x" hex, "0o" or
// a leading "0" octal, "0b" binary, else decimal; with a prefix, "_" may
// separate digits.
base::Result<int64_t> ParseInt(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return kErrParse;
  int base = 10;
  bool prefixed = false;
  // A lone "0" stays decimal, since a prefix needs a second character. "010" gives 8, and "08"
  // fails because 8 is no octal digit.
  if (s.size() > 1 && s[0] == '0') {
    char p = s[1];
    prefixed = true;
    if (p == 'x' || p == 'X') {
      base = 16;
      s.remove_prefix(2);
    } else if (p == 'o' || p == 'O') {
      base = 8;
      s.remove_prefix(2);
    } else if (p == 'b' || p == 'B') {
      base = 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  // The magnitude may reach 2^63 after a minus sign, but only 2^63 - 1 without one.
  uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t v = 0;
  bool any_digit = false;
  bool overflow = false;
  // "_" may only follow a digit or the prefix, and may not end the number.
  char prev = prefixed ? 'p' : 's';
  for (char c : s) {
    // "1_000" and "0x_ff" pass, while "_1" and "1__0" are parse errors.
    if (c == '_') {
      if (prev != 'd' && prev != 'p') return kErrParse;
      prev = '_';
      continue;
    }
    int d = DigitValue(c);
    if (d >= base) return kErrParse;
    any_digit = true;
    prev = 'd';
    // Tests v * base + d against the limit without computing it, as the product could wrap. In
    // decimal with v = 922337203685477580 and no minus sign, a next digit 7 just fits and 8
    // overflows. The loop goes on after an overflow so that a bad character further on is still
    // reported as a parse error.
    if (v > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      overflow = true;
      continue;
    }
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (!any_digit || prev == '_') return kErrParse;
  if (overflow) return kErrRange;
  // 2^63 has no positive int64_t, so negating the converted value would overflow; the minimum is
  // returned directly.
  if (negative) return v == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v);
  return static_cast<int64_t>(v);
}

// The whole text as a finite double: "inf" and "nan" are no value a flag
// means, and a number beyond the range of a double is out of range.
base::Result<double> ParseFloat(std::string_view s) {
  // std::from_chars accepts a minus sign but no plus sign.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) return kErrRange;
  // The end must be reached, so "0.8x" fails. "inf" is read without an error by std::from_chars
  // and is caught by the finite test.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty() || !std::isfinite(v)) return kErrParse;
  return v;
}

}  // namespace

bool isHelpFlag(std::string_view word) {
  if (word.starts_with("--")) {
    word.remove_prefix(2);
  } else if (word.starts_with("-")) {
    word.remove_prefix(1);
  } else {
    return false;
  }
  // No more than two dashes were removed, so "---h" is no request for help, and neither is
  // "-h=true".
  return word == "h" || word == "help";
}

bool asksForHelp(const std::vector<std::string>& args) {
  const auto end = std::find(args.begin(), args.end(), "--");
  return std::any_of(args.begin(), end, [](const std::string& word) { return isHelpFlag(word); });
}

struct FlagSet::Flag {
  enum class Kind { Bool, String, Int, Float, Func };
  Kind kind;
  std::string name;
  std::string usage;
  std::string default_text;  // "" for the zero value
  // Converts the text and stores it. The typed flags write to the target after a successful
  // conversion, so a bad value leaves the earlier one in place.
  std::function<base::Status(std::string_view)> set;
};

FlagSet::FlagSet(std::string name, base::ByteSink& output) : name_(std::move(name)), output_(&output) {
  // Holds this, which stays valid because a set cannot be copied. The name and the flags are read
  // when it is called, so flags defined later are listed too.
  usage = [this] {
    (void)output_->Write(name_.empty() ? std::string("Usage:\n") : fmt::format("Usage of {}:\n", name_));
    PrintDefaults();
  };
}

// Defined here because destroying the flags needs the complete Flag type, which the header only
// declares.
FlagSet::~FlagSet() = default;

void FlagSet::Define(std::unique_ptr<Flag> flag) {
  if (Lookup(flag->name) != nullptr) {
    (void)output_->Write(fmt::format("{} flag redefined: {}\n", name_, flag->name));
    std::abort();
  }
  flags_.push_back(std::move(flag));
}

void FlagSet::BoolVar(bool* target, std::string name, bool value, std::string usage_text) {
  *target = value;
  Define(std::make_unique<Flag>(Flag{Flag::Kind::Bool, std::move(name), std::move(usage_text),
                                     value ? "true" : "", [target](std::string_view s) -> base::Status {
                                       auto b = ParseBool(s);
                                       if (!b) return b.error();
                                       *target = *b;
                                       return {};
                                     }}));
}

void FlagSet::StringVar(std::string* target, std::string name, std::string value, std::string usage_text) {
  // Built before the value is moved into the target. The quotes make the listed default read as a
  // string.
  std::string shown = value.empty() ? "" : base::quote(value);
  *target = std::move(value);
  Define(std::make_unique<Flag>(Flag{Flag::Kind::String, std::move(name), std::move(usage_text), std::move(shown),
                                     [target](std::string_view s) -> base::Status {
                                       *target = std::string(s);
                                       return {};
                                     }}));
}

void FlagSet::IntVar(int64_t* target, std::string name, int64_t value, std::string usage_text) {
  *target = value;
  Define(std::make_unique<Flag>(Flag{Flag::Kind::Int, std::move(name), std::move(usage_text),
                                     value == 0 ? "" : std::to_string(value),
                                     [target](std::string_view s) -> base::Status {
                                       auto v = ParseInt(s);
                                       if (!v) return v.error();
                                       *target = *v;
                                       return {};
                                     }}));
}

void FlagSet::FloatVar(double* target, std::string name, double value, std::string usage_text) {
  *target = value;
  Define(std::make_unique<Flag>(Flag{Flag::Kind::Float, std::move(name), std::move(usage_text),
                                     value == 0 ? "" : fmt::format("{}", value),
                                     [target](std::string_view s) -> base::Status {
                                       auto v = ParseFloat(s);
                                       if (!v) return v.error();
                                       *target = *v;
                                       return {};
                                     }}));
}

// There is no target and no default to store. fn runs during Parse in command-line order, so its
// effects stay when a later word fails.
void FlagSet::Func(std::string name, std::string usage_text, std::function<base::Status(std::string_view)> fn) {
  Define(std::make_unique<Flag>(Flag{Flag::Kind::Func, std::move(name), std::move(usage_text), "", std::move(fn)}));
}

FlagSet::Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

// True even when the value given equals the default, which the target alone could not tell.
bool FlagSet::IsSet(std::string_view name) const {
  return std::find(set_.begin(), set_.end(), name) != set_.end();
}

base::Error FlagSet::Fail(std::string message) {
  (void)output_->Write(message + "\n");
  usage();
  return base::Error(std::move(message));
}

base::Status FlagSet::Parse(const std::vector<std::string>& args) {
  size_t i = 0;
  // Reads i at the time of the call. A word with bad syntax is therefore kept in Args(), while an
  // unknown flag, already stepped over, is not.
  auto finish = [&] { args_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end()); };
  while (i < args.size()) {
    std::string_view s = args[i];
    if (s.size() < 2 || s[0] != '-') break;
    size_t minuses = 1;
    if (s[1] == '-') {
      minuses = 2;
      if (s.size() == 2) {  // "--" ends the flags and is dropped
        ++i;
        finish();
        return {};
      }
    }
    std::string_view name = s.substr(minuses);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      finish();
      return Fail(fmt::format("bad flag syntax: {}", s));
    }
    ++i;
    bool has_value = false;
    std::string_view value;
    // Splits at the first "=", so "-name=a=b" gives the value "a=b". The search can start at 1
    // because a name beginning with "=" was turned down above.
    if (auto eq = name.find('=', 1); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    Flag* flag = Lookup(name);
    if (flag == nullptr) {
      finish();
      // Reached only when the lookup failed, so a command may define its own "h" or "help".
      if (name == "help" || name == "h") {
        usage();
        return ErrHelp;
      }
      return Fail(fmt::format("flag provided but not defined: -{}", name));
    }
    // The next word is not consumed: "-json false" sets the flag to true and leaves "false" as the
    // first positional argument.
    if (flag->kind == Flag::Kind::Bool) {
      if (!has_value) value = "true";
      if (auto st = flag->set(value); !st) {
        finish();
        return Fail(fmt::format("invalid boolean value {} for -{}: {}", base::quote(value), name, st.error()));
      }
    } else {
      // Takes the next word whatever it looks like, so "-max-routes -5" gives -5 and a "--" here
      // would be a value.
      if (!has_value && i < args.size()) {
        value = args[i++];
        has_value = true;
      }
      if (!has_value) {
        finish();
        return Fail(fmt::format("flag needs an argument: -{}", name));
      }
      if (auto st = flag->set(value); !st) {
        finish();
        return Fail(fmt::format("invalid value {} for flag -{}: {}", base::quote(value), name, st.error()));
      }
    }
    // Recorded after the value was accepted, and once even if the flag repeats.
    if (!IsSet(name)) set_.emplace_back(name);
  }
  finish();
  // The exit through "--" skips this check, so in "-- -x" the word "-x" is an ordinary argument.
  return CheckPositionals();
}

std::optional<int> FlagSet::ParseOrStatus(const std::vector<std::string>& args) {
  const base::Status parsed = Parse(args);
  if (parsed) return std::nullopt;
  // Nothing is printed here, as Parse has already written the message and the usage.
  return parsed.error().is(ErrHelp) ? kHelpStatus : kUsageStatus;
}

base::Status FlagSet::CheckPositionals() {
  const auto end = std::find(args_.begin(), args_.end(), "--");
  auto flag_like = [](const std::string& w) { return w.size() >= 2 && w[0] == '-'; };
  // A request for help wins over any mistake next to it.
  for (auto it = args_.begin(); it != end; ++it) {
    // A help word has at least two characters, so index 1 exists. If the command defines that name
    // itself, the word counts as a misplaced flag below.
    if (isHelpFlag(*it) && Lookup(std::string_view(*it).substr((*it)[1] == '-' ? 2 : 1)) == nullptr) {
      usage();
      return ErrHelp;
    }
  }
  // With "/api -json" the message reads: flags go before the path; "-json" came after it. A
  // negative number such as "-5" is caught as well.
  if (auto stray = std::find_if(args_.begin(), end, flag_like); stray != end) {
    return Fail(fmt::format("flags go before the {}; {} came after it", positional_name, base::quote(*stray)));
  }
  return {};
}

std::string FlagSet::Defaults() const {
  // Sorts pointers, so the stored flags keep their order of definition.
  std::vector<const Flag*> sorted;
  for (const auto& f : flags_) sorted.push_back(f.get());
  std::sort(sorted.begin(), sorted.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });

  std::string out;
  for (const Flag* f : sorted) {
    std::string line = "  -" + f->name;
    std::string usage_text = f->usage;
    std::string value_name;
    // "write to `file` now" yields the value name "file" and the text "write to file now". A
    // single backquote stays as it is, and an empty pair falls back to the name of the kind.
    if (auto open = usage_text.find('`'); open != std::string::npos) {
      if (auto close = usage_text.find('`', open + 1); close != std::string::npos) {
        value_name = usage_text.substr(open + 1, close - open - 1);
        usage_text = usage_text.substr(0, open) + value_name + usage_text.substr(close + 1);
      }
    }
    if (value_name.empty()) {
      switch (f->kind) {
        case Flag::Kind::Bool: break;
        case Flag::Kind::String: value_name = "string"; break;
        case Flag::Kind::Int: value_name = "int"; break;
        case Flag::Kind::Float: value_name = "float"; break;
        case Flag::Kind::Func: value_name = "value"; break;
      }
    }
    if (!value_name.empty()) line += " " + value_name;
    // One-letter flags without a value name fit before the tab stop.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    // Each line break inside a usage is followed by the same indentation, so further lines stay
    // aligned with the first.
    for (char c : usage_text) {
      line += c;
      if (c == '\n') line += "    \t";
    }
    // A usage that explains its default itself is not told it twice.
    if (!f->default_text.empty() && usage_text.find("(default") == std::string::npos) {
      line += fmt::format(" (default {})", f->default_text);
    }
    out += line;
    out += '\n';
  }
  return out;
}

void FlagSet::PrintDefaults() const { (void)output_->Write(Defaults()); }

}  // namespace tarvo::command
