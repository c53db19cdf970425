// The identifiers that source text spells as code: outside comments and
// string literals, by the lexical rules of the file's language. The
// dead-code finder's last guard asks whether a candidate's name is spelled
// so in another file of its repository.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvo::orphans {

// How a language writes comments and strings. A template language keeps
// no rule: its expressions sit in attributes and text alike, so every word
// counts. So does a file that configures code (a manifest, a layout, a
// YAML or properties file): it names classes and methods in its values,
// quoted or not, and only its comments are left out.
struct lexRules {
  bool quotes = true;               // quotes open strings (a template's do not)
  bool slashComments = false;       // "//" to the end of the line, "/* */"
  bool nestedBlockComments = false;  // "/* /* */ */" closes twice
  bool hashComments = false;        // "#" to the end of the line
  bool blankHashComments = false;   // "#" at a line's start or after a blank to its end (YAML, TOML)
  bool markupComments = false;      // "<!--" to "-->" (XML, plists, storyboards)
  bool hashAttributes = false;      // "#[" opens code (PHP attributes), not a comment
  bool rubyBlockComments = false;   // "=begin" to "=end" at a line's start
  bool singleQuoteStrings = false;  // '...' is a string; else a char literal when it has that shape
  bool tripleQuotes = false;        // """...""" (and '''...''' with single-quote strings)
  bool regexLiterals = false;       // "/" after an operator opens a regular expression
  enum backtick : uint8_t { plain, rawString, templateString };
  backtick backticks = plain;
  enum interpolation : uint8_t { none, dollar, hashBrace, backslashParen };
  interpolation interpolates = none;     // inside double-quoted strings
  bool singleQuotesInterpolate = false;  // and inside single-quoted ones
  bool multilineStrings = false;         // a quote may run past a line's end
  bool rustRawStrings = false;        // r"..." and r#"..."#
  bool cppRawStrings = false;         // R"delim(...)delim"
  bool verbatimStrings = false;       // @"..." with "" for a quote (C#)
  bool swiftRawStrings = false;       // #"..."#
  bool typeDeclaresVariable = false;  // struct s {...} v; declares v of the type (C, C++)
  bool linknameDirectives = false;  // "//go:linkname local path.name" names code (Go)
  bool dotSeparates = false;        // "·" and "∕" part identifiers (Go's assembly: runtime·morestack)
  // Code only between "<?php" (or "<?=", "<? ") and "?>": the text around
  // it is a template's, where every word counts (PHP).
  bool phpTags = false;
  // How far a declaration reaches: to the brace that closes its body, or
  // (Python) to the last line indented deeper than its own.
  enum span : uint8_t { noSpan, braces, indentation };
  span spans = noSpan;
};

// The rules of a path's language by its extension; null for a file that
// is no source, template or configuration (a lock file lists packages, not
// code, and is none).
const lexRules* lexRulesFor(std::string_view path);

// The callback of scanIdentifiers: one identifier (a run of ASCII letters,
// digits, "_" and bytes from 0x80 on that does not start with a digit), a
// view into the scanned text. A sink that asks for them also hears of the
// brackets, semicolons and line feeds of code, with their offsets.
class identifierSink {
 public:
  virtual ~identifierSink() = default;
  virtual void identifier(std::string_view word) = 0;
  virtual bool wantsStructure() const { return false; }
  virtual void structure(char c, size_t at) { (void)c, (void)at; }
};

// Hands sink every identifier of src outside comments and strings, in
// order. One forward pass: unterminated comments and strings end at the
// end of the text, and interpolations nest on an explicit stack.
void scanIdentifiers(std::string_view src, const lexRules& rules, identifierSink& sink);

}  // namespace tarvo::orphans
