#include "internal/orphans/identifiers.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace tarvo::orphans {

namespace {

using R = lexRules;

// Each language's rules; the designators follow the fields' order.
constexpr R kCFamily{.slashComments = true, .cppRawStrings = true, .typeDeclaresVariable = true, .spans = R::braces};
constexpr R kCSharp{.slashComments = true, .tripleQuotes = true, .verbatimStrings = true, .spans = R::braces};
constexpr R kJava{.slashComments = true, .tripleQuotes = true, .spans = R::braces};
constexpr R kKotlin{.slashComments = true, .nestedBlockComments = true, .tripleQuotes = true,
                    .interpolates = R::dollar, .spans = R::braces};
// Scala interpolates only the strings an interpolator prefixes (s"$x",
// f"${y}%d"); a plain string's "$" is rare enough to read all alike.
constexpr R kScala{.slashComments = true, .nestedBlockComments = true, .tripleQuotes = true,
                   .interpolates = R::dollar, .spans = R::braces};
constexpr R kSwift{.slashComments = true, .nestedBlockComments = true, .tripleQuotes = true,
                   .interpolates = R::backslashParen, .swiftRawStrings = true, .spans = R::braces};
constexpr R kGo{.slashComments = true, .backticks = R::rawString, .linknameDirectives = true, .spans = R::braces};
constexpr R kRust{.slashComments = true, .nestedBlockComments = true, .multilineStrings = true,
                  .rustRawStrings = true, .spans = R::braces};
constexpr R kDart{.slashComments = true, .nestedBlockComments = true, .singleQuoteStrings = true,
                  .tripleQuotes = true, .interpolates = R::dollar, .singleQuotesInterpolate = true,
                  .spans = R::braces};
constexpr R kPhp{.slashComments = true, .hashComments = true, .hashAttributes = true, .singleQuoteStrings = true,
                 .interpolates = R::dollar, .multilineStrings = true, .phpTags = true, .spans = R::braces};
constexpr R kPython{.hashComments = true, .singleQuoteStrings = true, .tripleQuotes = true,
                    .spans = R::indentation};
constexpr R kRuby{.hashComments = true, .rubyBlockComments = true, .singleQuoteStrings = true, .regexLiterals = true,
                  .interpolates = R::hashBrace, .multilineStrings = true};
constexpr R kJavaScript{.slashComments = true, .singleQuoteStrings = true, .regexLiterals = true,
                        .backticks = R::templateString, .spans = R::braces};
constexpr R kTemplate{.quotes = false};
// Files that configure or lay out code name its classes and methods in
// values and attributes: every word counts but their comments.
constexpr R kMarkup{.quotes = false, .markupComments = true};
constexpr R kSettings{.quotes = false, .blankHashComments = true};
// Assembly calls the functions of its program by name, Go's with a dot
// between package and function.
constexpr R kAssembly{.quotes = false, .dotSeparates = true};

struct extensionRules {
  std::string_view ext;
  const lexRules* rules;
};

constexpr extensionRules kExtensions[] = {
    {"c", &kCFamily},        {"h", &kCFamily},       {"cc", &kCFamily},      {"cpp", &kCFamily},
    {"cxx", &kCFamily},      {"c++", &kCFamily},     {"hpp", &kCFamily},     {"hh", &kCFamily},
    {"hxx", &kCFamily},      {"h++", &kCFamily},     {"ipp", &kCFamily},     {"inl", &kCFamily},
    {"m", &kCFamily},        {"mm", &kCFamily},      {"cs", &kCSharp},       {"java", &kJava},
    {"kt", &kKotlin},        {"kts", &kKotlin},      {"scala", &kScala},     {"sc", &kScala},
    {"swift", &kSwift},      {"go", &kGo},           {"rs", &kRust},         {"dart", &kDart},
    {"php", &kPhp},          {"phtml", &kPhp},       {"py", &kPython},       {"pyi", &kPython},
    {"rb", &kRuby},          {"rake", &kRuby},       {"ru", &kRuby},         {"gemspec", &kRuby},
    {"jbuilder", &kRuby},    {"js", &kJavaScript},   {"jsx", &kJavaScript},  {"mjs", &kJavaScript},
    {"cjs", &kJavaScript},   {"ts", &kJavaScript},   {"tsx", &kJavaScript},  {"mts", &kJavaScript},
    {"cts", &kJavaScript},   {"vue", &kJavaScript},  {"svelte", &kJavaScript}, {"gjs", &kJavaScript},
    {"gts", &kJavaScript},   {"erb", &kTemplate},    {"haml", &kTemplate},   {"slim", &kTemplate},
    {"hbs", &kTemplate},     {"handlebars", &kTemplate}, {"html", &kTemplate}, {"htm", &kTemplate},
    {"cshtml", &kTemplate},  {"razor", &kTemplate},  {"xaml", &kTemplate},   {"axaml", &kTemplate},
    {"twig", &kTemplate},    {"jinja", &kTemplate},  {"jinja2", &kTemplate}, {"j2", &kTemplate},
    {"ejs", &kTemplate},     {"jsp", &kTemplate},    {"njk", &kTemplate},    {"mustache", &kTemplate},
    {"liquid", &kTemplate},  {"tmpl", &kTemplate},   {"gohtml", &kTemplate},
    {"xml", &kMarkup},       {"plist", &kMarkup},    {"storyboard", &kMarkup}, {"xib", &kMarkup},
    {"json", &kTemplate},    {"yml", &kSettings},    {"yaml", &kSettings},   {"toml", &kSettings},
    {"properties", &kSettings}, {"cfg", &kSettings}, {"ini", &kSettings},
    {"s", &kAssembly},       {"S", &kAssembly},      {"asm", &kAssembly},
};

// Lock files: long lists of package names and digests that configure no
// code, whose words (a package called like a function) would only hide
// dead code.
constexpr std::string_view kLockFiles[] = {"package-lock.json", "npm-shrinkwrap.json", "pnpm-lock.yaml",
                                           "packages.lock.json"};

bool identStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool identByte(unsigned char c) { return identStart(c) || (c >= '0' && c <= '9'); }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// What a scan is inside of: code (the file's own, or an interpolation that
// a closer ends), or a string whose interpolations open code frames.
struct lexFrame {
  enum kind : uint8_t { code, quoted, tripleQuoted, templated };
  kind k = code;
  char quote = 0;   // the string's quote, or the closer of an interpolation
  char opener = 0;  // the bracket that nests inside an interpolation
  uint32_t depth = 0;
  bool interpolates = false;
  size_t start = 0;    // where a string's text starts
  bool plain = true;   // no interpolation opened in it yet
};

class lexer {
 public:
  lexer(std::string_view src, const lexRules& rules, identifierSink& sink)
      : s_(src), r_(rules), sink_(sink), structure_(sink.wantsStructure()) {}

  void run() {
    frames_.push_back(lexFrame{});
    outsideTags_ = r_.phpTags;
    while (i_ < s_.size()) {
      if (outsideTags_) {
        outsideCode();
      } else if (frames_.back().k == lexFrame::code) {
        code();
      } else {
        inString();
      }
    }
  }

 private:
  char at(size_t p) const { return p < s_.size() ? s_[p] : '\0'; }
  bool startsAt(size_t p, std::string_view w) const { return s_.compare(p, w.size(), w) == 0; }

  size_t identEnd(size_t p) const {
    while (p < s_.size() && identByte(static_cast<unsigned char>(s_[p])) && separatorDot(p) == 0) ++p;
    return p;
  }
  // The width of a "·" or "∕" that parts identifiers at p, else 0.
  size_t separatorDot(size_t p) const {
    if (!r_.dotSeparates) return 0;
    if (startsAt(p, "\xc2\xb7")) return 2;
    return startsAt(p, "\xe2\x88\x95") ? 3 : 0;
  }
  void emit(size_t from, size_t to) {
    sink_.identifier(s_.substr(from, to - from));
    last_ = 'a';
  }
  void toLineEnd() {
    const size_t from = i_;
    const size_t nl = s_.find('\n', i_);
    i_ = nl == std::string_view::npos ? s_.size() : nl;
    // "?>" ends PHP's code in a line comment too.
    if (r_.phpTags) {
      const size_t close = s_.substr(from, i_ - from).find("?>");
      if (close != std::string_view::npos) i_ = from + close;
    }
  }

  // Text outside PHP's tags, up to the next opening tag: a template's,
  // whose words all count (an onclick's handler, a helper a script calls).
  // "<?xml" opens no code.
  void outsideCode() {
    size_t open = i_;
    for (open = s_.find("<?", open); open != std::string_view::npos; open = s_.find("<?", open + 2)) {
      const char after = at(open + 2);
      if (after == '=' || after == ' ' || after == '\t' || after == '\n' || after == '\r' ||
          ((after == 'p' || after == 'P') && (at(open + 3) == 'h' || at(open + 3) == 'H'))) {
        break;
      }
    }
    const size_t end = open == std::string_view::npos ? s_.size() : open;
    for (size_t p = i_; p < end;) {
      if (identStart(static_cast<unsigned char>(s_[p])) && (p == i_ || !identByte(static_cast<unsigned char>(s_[p - 1])))) {
        size_t q = p;
        while (q < end && identByte(static_cast<unsigned char>(s_[q]))) ++q;
        emit(p, q);
        p = q;
      } else {
        ++p;
      }
    }
    if (open == std::string_view::npos) {
      i_ = s_.size();
      return;
    }
    i_ = open + 2;
    if (at(i_) == '=') {
      ++i_;
    } else if (at(i_) == 'p' || at(i_) == 'P') {
      i_ += 3;
    }
    outsideTags_ = false;
    last_ = '\0';
  }

  void blockComment() {
    uint32_t depth = 1;
    i_ += 2;
    while (i_ < s_.size()) {
      if (s_[i_] == '*' && at(i_ + 1) == '/') {
        i_ += 2;
        if (--depth == 0) return;
      } else if (r_.nestedBlockComments && s_[i_] == '/' && at(i_ + 1) == '*') {
        i_ += 2;
        ++depth;
      } else {
        ++i_;
      }
    }
  }

  bool atLineStart() const { return i_ == 0 || s_[i_ - 1] == '\n'; }

  // "=begin" to the line after "=end", both at a line's start.
  void rubyBlockComment() {
    for (size_t p = s_.find("\n=end", i_); p != std::string_view::npos; p = s_.find("\n=end", p + 1)) {
      const char after = at(p + 5);
      if (after == '\0' || after == '\n' || after == ' ' || after == '\t' || after == '\r') {
        i_ = p + 5;
        toLineEnd();
        return;
      }
    }
    i_ = s_.size();
  }

  // Whether a "/" here opens a regular expression: after an operator, an
  // opening bracket or the start, not after a value.
  bool regexAllowed() const {
    return last_ == '\0' || std::strchr("(,=:[!&|?{};+-*%<>~^", last_) != nullptr;
  }

  // Skips a regular expression on one line; false (nothing skipped) when
  // the line ends first.
  bool regex() {
    bool inClass = false;
    for (size_t p = i_ + 1; p < s_.size(); ++p) {
      const char c = s_[p];
      if (c == '\n') return false;
      if (c == '\\') {
        ++p;
      } else if (c == '[') {
        inClass = true;
      } else if (c == ']') {
        inClass = false;
      } else if (c == '/' && !inClass) {
        i_ = p + 1;
        while (i_ < s_.size() && identByte(static_cast<unsigned char>(s_[i_]))) ++i_;  // flags
        last_ = '"';
        return true;
      }
    }
    return false;
  }

  // A string that nothing interpolates: skipped to its closing quote, or
  // to the line's end when the language has no multi-line quotes.
  void plainQuoted(char quote, bool escapes = true) {
    const size_t start = i_ + 1;
    leadingCall(start);
    for (++i_; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '\\' && escapes) {
        ++i_;
      } else if (c == quote) {
        constantString(start, i_);
        markupHandlers(start, i_);
        ++i_;
        break;
      } else if (c == '\n' && !r_.multilineStrings) {
        break;
      }
    }
    last_ = '"';
  }

  void skipTo(std::string_view closer) {
    const size_t p = s_.find(closer, i_);
    if (p != std::string_view::npos) {
      constantString(i_, p);
      markupHandlers(i_, p);
    }
    i_ = p == std::string_view::npos ? s_.size() : p + closer.size();
    last_ = '"';
  }

  // A string whose whole text names a constant (a class by name, as
  // Rails's class_name: "Comment", a helper's 'DocumentCustomField', a
  // reflective 'app.models.Invoice' or "com.acme.Invoice" write it) hands
  // on the constant's last segment as an identifier. So does a string that
  // names a function or member: the last segment of a dotted or qualified
  // name ('Invoice::recalc', 'app.tasks.send_digest', PHP's
  // __NAMESPACE__ . '\register_posts' and static::class . '::boot'), and a
  // string that is one compound identifier, as a registry or a workflow
  // engine takes a name (start('sendDigestWorkflow'), 'm001_create_users').
  // A plain word names a member where a receiver stands before it: PHP's
  // callable [$this, 'infostep'] or array(self::class, 'boot'), and a
  // lookup of an attribute by its name (getattr(self, 'handle'),
  // method_exists($o, 'save')).
  // Left out: any other plain lower-case word ('update', 'name'), which is
  // data far more often than a name, a path ('a/b'), which names a file,
  // and a string that only asks whether the function exists.
  void constantString(size_t from, size_t to) {
    constexpr size_t kMaxConstantString = 256;
    if (to <= from || to - from > kMaxConstantString) return;
    if (memberArgument(from, to)) {
      sink_.identifier(s_.substr(from, to - from));
      return;
    }
    size_t last = from;
    bool qualified = false;
    bool separated = false;
    bool path = false;
    for (size_t p = from; p < to; ++p) {
      const char c = s_[p];
      if (c == '.' || c == ':' || c == '/' || c == '\\') {
        last = p + 1;
        separated = true;
        path = path || c == '/';
        qualified = qualified || c == '\\' || (c == ':' && p + 1 < to && s_[p + 1] == ':');
      } else if (!identByte(static_cast<unsigned char>(c))) {
        return;
      }
    }
    const auto capital = [this](size_t at) { return s_[at] >= 'A' && s_[at] <= 'Z'; };
    if (last >= to) return;
    if (capital(last) || (qualified && last > from && capital(from) && !existenceTest(from)) ||
        (!path && identStart(static_cast<unsigned char>(s_[last])) && (separated || compoundWord(from, to)) &&
         !existenceTest(from))) {
      sink_.identifier(s_.substr(last, to - last));
    }
  }

  // Whether the string from..to (its quotes around it) is one identifier
  // that follows a receiver as a member's name: the second of a pair
  // [$this, 'm'], [Foo::class, 'm'] or array($o, 'm') that closes after it,
  // or the second argument of an attribute lookup.
  bool memberArgument(size_t from, size_t to) const {
    for (size_t p = from; p < to; ++p) {
      if (!identByte(static_cast<unsigned char>(s_[p]))) return false;
    }
    if (!identStart(static_cast<unsigned char>(s_[from])) || from < 2) return false;
    size_t p = from - 1;  // the opening quote
    const auto back = [&] {
      while (p > 0 && (s_[p - 1] == ' ' || s_[p - 1] == '\t')) --p;
    };
    back();
    if (p == 0 || s_[p - 1] != ',') return false;
    --p;
    back();
    // The receiver: $this, $name, Foo::class, self, obj.attr.
    const size_t end = p;
    while (p > 0 && (identByte(static_cast<unsigned char>(s_[p - 1])) || s_[p - 1] == '.' || s_[p - 1] == ':')) --p;
    if (p == end) return false;
    const std::string_view receiver = s_.substr(p, end - p);
    const bool variable = p > 0 && s_[p - 1] == '$';
    if (variable) --p;
    back();
    if (p == 0) return false;
    const char opener = s_[p - 1];
    size_t q = to + 1;  // past the closing quote
    while (q < s_.size() && (s_[q] == ' ' || s_[q] == '\t')) ++q;
    const bool closes = q < s_.size() && (s_[q] == ']' || s_[q] == ')');
    const bool classConstant = receiver.ends_with("::class");
    if (opener == '[' && closes && (variable || classConstant)) return true;
    if (opener != '(') return false;
    --p;
    back();
    const auto called = [&](std::string_view fn) {
      return p >= fn.size() && s_.compare(p - fn.size(), fn.size(), fn) == 0 &&
             (p == fn.size() || !identByte(static_cast<unsigned char>(s_[p - fn.size() - 1])));
    };
    if (closes && (variable || classConstant) && called("array")) return true;
    return called("getattr") || called("hasattr") || called("setattr") || called("method_exists");
  }

  // Whether an identifier joins words: a capital, a digit or an
  // underscore after its first byte (sendDigest, m001_init, send_digest).
  bool compoundWord(size_t from, size_t to) const {
    for (size_t p = from + 1; p < to; ++p) {
      const char c = s_[p];
      if ((c >= 'A' && c <= 'Z') || digit(static_cast<unsigned char>(c)) || c == '_') return true;
    }
    return false;
  }

  // Whether the string that starts at from (its quote just before) is the
  // argument of PHP's function_exists, the guard a file of namespaced
  // functions wraps each declaration in: asking names no use.
  bool existenceTest(size_t from) const {
    size_t p = from > 0 ? from - 1 : 0;
    const auto skipSpaces = [&] {
      while (p > 0 && (s_[p - 1] == ' ' || s_[p - 1] == '\t')) --p;
    };
    skipSpaces();
    if (p == 0 || s_[p - 1] != '(') return false;
    --p;
    skipSpaces();
    constexpr std::string_view kGuard = "function_exists";
    return p >= kGuard.size() && s_.compare(p - kGuard.size(), kGuard.size(), kGuard) == 0 &&
           (p == kGuard.size() || !identByte(static_cast<unsigned char>(s_[p - kGuard.size() - 1])));
  }

  // '\n', 'x' or one UTF-8 character: a char literal; otherwise the quote
  // is a lifetime, a symbol or a digit separator, and only punctuation.
  bool charLiteral() {
    size_t p = i_ + 1;
    if (at(p) == '\\') {
      for (size_t q = p + 1; q < s_.size() && q < p + 12; ++q) {
        if (s_[q] == '\n') return false;
        if (s_[q] == '\'') {
          i_ = q + 1;
          last_ = '"';
          return true;
        }
      }
      return false;
    }
    const unsigned char first = static_cast<unsigned char>(at(p));
    if (first == '\0' || first == '\n' || first == '\'') return false;
    size_t width = 1;
    if (first >= 0xf0) {
      width = 4;
    } else if (first >= 0xe0) {
      width = 3;
    } else if (first >= 0xc0) {
      width = 2;
    }
    if (at(p + width) != '\'') return false;
    i_ = p + width + 1;
    last_ = '"';
    return true;
  }

  void openString(lexFrame::kind k, char quote, bool interpolates) {
    leadingCall(i_);
    frames_.push_back(lexFrame{k, quote, 0, 0, interpolates, i_, true});
  }

  // A string that opens with a call holds code of another language, an
  // event handler's most often ("checkAll('#{form}', true)",
  // 'showTab("notes", this.href)'): it names the function it calls.
  void leadingCall(size_t start) {
    size_t p = start;
    while (p < s_.size() && identByte(static_cast<unsigned char>(s_[p]))) ++p;
    if (p == start || p >= s_.size() || s_[p] != '(' || !identStart(static_cast<unsigned char>(s_[start]))) return;
    sink_.identifier(s_.substr(start, p - start));
  }

  // A string of markup that code writes names the functions its event
  // handlers call ('" onclick="goToStep4();">', "<a onclick=\"return
  // App.toggle(this)\">"): each segment of the called name counts.
  void markupHandlers(size_t from, size_t to) {
    constexpr size_t kMaxMarkupString = 64 << 10;
    if (to <= from || to - from > kMaxMarkupString) return;
    const std::string_view text = s_.substr(from, to - from);
    for (size_t at = text.find("on"); at != std::string_view::npos; at = text.find("on", at + 2)) {
      // An attribute follows a blank inside its tag.
      if (at == 0 || (text[at - 1] != ' ' && text[at - 1] != '\t' && text[at - 1] != '\n')) continue;
      size_t p = at + 2;
      while (p < text.size() && text[p] >= 'a' && text[p] <= 'z') ++p;
      if (p < at + 4 || p >= text.size() || text[p] != '=') continue;
      ++p;
      while (p < text.size() && text[p] == '\\') ++p;
      if (p >= text.size() || (text[p] != '"' && text[p] != '\'')) continue;
      ++p;
      while (p < text.size() && text[p] == ' ') ++p;
      if (text.compare(p, 7, "return ") == 0) p += 7;
      // The called name, its segments parted by dots.
      size_t q = p;
      while (q < text.size() && (identByte(static_cast<unsigned char>(text[q])) || text[q] == '.')) ++q;
      if (q == p || q >= text.size() || text[q] != '(') continue;
      for (size_t seg = p; seg < q;) {
        size_t e = seg;
        while (e < q && text[e] != '.') ++e;
        if (e > seg && identStart(static_cast<unsigned char>(text[seg]))) sink_.identifier(text.substr(seg, e - seg));
        seg = e + 1;
      }
    }
  }

  // A quote in code; i_ is on it.
  void quote(char q) {
    const bool triple = r_.tripleQuotes && at(i_ + 1) == q && at(i_ + 2) == q;
    const bool interpolates =
        r_.interpolates != R::none && (q == '"' || r_.singleQuotesInterpolate);
    if (triple) {
      i_ += 3;
      if (interpolates) {
        openString(lexFrame::tripleQuoted, q, true);
      } else {
        const char closer[] = {q, q, q, '\0'};
        skipTo(closer);
      }
      return;
    }
    if (interpolates) {
      ++i_;
      openString(lexFrame::quoted, q, true);
      return;
    }
    plainQuoted(q);
  }

  // R"delim( ... )delim"; i_ is on the quote.
  bool cppRaw() {
    const size_t open = s_.find('(', i_ + 1);
    if (open == std::string_view::npos || open - i_ - 1 > 16) return false;
    std::string closer = ")";
    closer.append(s_.substr(i_ + 1, open - i_ - 1));
    closer += '"';
    i_ = open + 1;
    skipTo(closer);
    return true;
  }

  // A raw string whose quotes carry as many "#" as it opens with: Rust's
  // r#"..."# (i_ after the r) and Swift's #"..."#.
  void hashedRaw() {
    size_t hashes = 0;
    while (at(i_ + hashes) == '#') ++hashes;
    i_ += hashes + 1;
    std::string closer = "\"";
    closer.append(hashes, '#');
    skipTo(closer);
  }

  void code() {
    lexFrame& top = frames_.back();
    const char c = s_[i_];
    if (r_.phpTags && c == '?' && at(i_ + 1) == '>' && frames_.size() == 1) {
      i_ += 2;
      outsideTags_ = true;
      return;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    if (const size_t dot = separatorDot(i_); dot != 0) {
      i_ += dot;
      return;
    }
    if (identStart(u)) {
      const size_t end = identEnd(i_);
      const std::string_view word = s_.substr(i_, end - i_);
      const char next = at(end);
      if (r_.rustRawStrings && (word == "r" || word == "br") && (next == '"' || (next == '#' && rawAhead(end)))) {
        i_ = end;
        hashedRaw();
        return;
      }
      if (r_.cppRawStrings && next == '"' && word.back() == 'R' &&
          (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
        const size_t save = i_;
        i_ = end;
        if (cppRaw()) return;
        i_ = save;
      }
      emit(i_, end);
      i_ = end;
      return;
    }
    if (digit(u)) {
      while (i_ < s_.size() && (identByte(static_cast<unsigned char>(s_[i_])) ||
                                (s_[i_] == '\'' && identByte(static_cast<unsigned char>(at(i_ + 1)))))) {
        ++i_;
      }
      last_ = '0';
      return;
    }
    switch (c) {
      case '\n':
        if (structure_) sink_.structure(c, i_);
        ++i_;
        return;
      case ' ': case '\t': case '\r':
        ++i_;
        return;
      case '/':
        // A linkname directive binds the function to another package's
        // name: its words are code.
        if (r_.linknameDirectives && startsAt(i_, "//go:linkname ")) {
          i_ += std::string_view("//go:linkname").size();
          return;
        }
        if (r_.slashComments && at(i_ + 1) == '/') {
          toLineEnd();
          return;
        }
        if (r_.slashComments && at(i_ + 1) == '*') {
          blockComment();
          return;
        }
        if (r_.regexLiterals && regexAllowed() && regex()) return;
        break;
      case '#':
        if (r_.swiftRawStrings && rawAhead(i_)) {
          hashedRaw();
          return;
        }
        if (r_.hashComments && !(r_.hashAttributes && at(i_ + 1) == '[')) {
          toLineEnd();
          return;
        }
        // A "#" inside a value (Users#index, a colour) opens no comment.
        if (r_.blankHashComments && (i_ == 0 || std::strchr(" \t\r\n", s_[i_ - 1]) != nullptr)) {
          toLineEnd();
          return;
        }
        break;
      case '<':
        if (r_.markupComments && startsAt(i_, "<!--")) {
          const size_t close = s_.find("-->", i_ + 4);
          i_ = close == std::string_view::npos ? s_.size() : close + 3;
          return;
        }
        break;
      case '=':
        if (r_.rubyBlockComments && atLineStart() && startsAt(i_, "=begin")) {
          rubyBlockComment();
          return;
        }
        break;
      case '"':
        if (!r_.quotes) break;
        quote('"');
        return;
      case '\'':
        if (!r_.quotes) break;
        if (r_.singleQuoteStrings) {
          quote('\'');
          return;
        }
        if (charLiteral()) return;
        break;
      case '`':
        if (r_.backticks == R::rawString) {
          ++i_;
          skipTo("`");
          return;
        }
        if (r_.backticks == R::templateString) {
          ++i_;
          openString(lexFrame::templated, '`', true);
          return;
        }
        break;
      case '@':
        if (r_.verbatimStrings && at(i_ + 1) == '"') {
          ++i_;
          verbatim();
          return;
        }
        break;
      default:
        break;
    }
    if (top.quote != 0) {
      if (c == top.opener) {
        ++top.depth;
      } else if (c == top.quote) {
        if (top.depth == 0) {
          frames_.pop_back();
          ++i_;
          return;
        }
        --top.depth;
      }
    }
    if (structure_ && c != '\0' && std::strchr("{}()[];", c) != nullptr) sink_.structure(c, i_);
    last_ = c;
    ++i_;
  }

  // Whether "#"s from p are followed by a quote.
  bool rawAhead(size_t p) const {
    while (at(p) == '#') ++p;
    return at(p) == '"';
  }

  // @"..." with "" for a quote; i_ is on the quote.
  void verbatim() {
    for (++i_; i_ < s_.size(); ++i_) {
      if (s_[i_] != '"') continue;
      if (at(i_ + 1) == '"') {
        ++i_;
        continue;
      }
      ++i_;
      break;
    }
    last_ = '"';
  }

  void openCode(char opener, char closer, size_t skip) {
    i_ += skip;
    frames_.back().plain = false;
    frames_.push_back(lexFrame{lexFrame::code, closer, opener, 0, false});
  }

  void inString() {
    const lexFrame f = frames_.back();
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\\') {
        if (r_.interpolates == R::backslashParen && at(i_ + 1) == '(') {
          openCode('(', ')', 2);
          return;
        }
        i_ += 2;
        continue;
      }
      if (c == f.quote) {
        if (f.k != lexFrame::tripleQuoted) {
          closeString(i_);
          ++i_;
          return;
        }
        if (at(i_ + 1) == f.quote && at(i_ + 2) == f.quote) {
          closeString(i_);
          i_ += 3;
          return;
        }
      }
      if (c == '\n' && f.k == lexFrame::quoted && !r_.multilineStrings) {
        closeString(std::string_view::npos);
        return;
      }
      if (f.k == lexFrame::templated || r_.interpolates == R::dollar) {
        if (c == '$' && at(i_ + 1) == '{') {
          openCode('{', '}', 2);
          return;
        }
      }
      if (r_.interpolates == R::dollar) {
        if (c == '$' && identStart(static_cast<unsigned char>(at(i_ + 1)))) {
          const size_t end = identEnd(i_ + 1);
          frames_.back().plain = false;
          emit(i_ + 1, end);
          i_ = end;
          continue;
        }
        if (c == '{' && at(i_ + 1) == '$') {  // PHP's "{$expr}"
          openCode('{', '}', 1);
          return;
        }
      }
      if (r_.interpolates == R::hashBrace && c == '#' && at(i_ + 1) == '{') {
        openCode('{', '}', 2);
        return;
      }
      ++i_;
    }
  }

  // Ends the string whose text ends at end (npos: it ran out unclosed).
  void closeString(size_t end) {
    const lexFrame f = frames_.back();
    frames_.pop_back();
    if (end != std::string_view::npos && f.plain) constantString(f.start, end);
    if (end != std::string_view::npos) markupHandlers(f.start, end);
    last_ = '"';
  }

  std::string_view s_;
  const lexRules& r_;
  identifierSink& sink_;
  const bool structure_;
  size_t i_ = 0;
  // The last significant byte of code: 'a' after an identifier, '0' after
  // a number, '"' after a literal; '\0' at the start.
  char last_ = '\0';
  std::vector<lexFrame> frames_;
  bool outsideTags_ = false;  // in PHP's text around its tags
};

}  // namespace

const lexRules* lexRulesFor(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  const std::string_view ext = base.substr(dot + 1);
  for (std::string_view lock : kLockFiles) {
    if (base == lock) return nullptr;
  }
  for (const extensionRules& e : kExtensions) {
    if (e.ext == ext) return e.rules;
  }
  return nullptr;
}

void scanIdentifiers(std::string_view src, const lexRules& rules, identifierSink& sink) {
  lexer(src, rules, sink).run();
}

}  // namespace tarvo::orphans
