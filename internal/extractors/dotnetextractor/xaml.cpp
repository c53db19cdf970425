// XAML views of WPF, MAUI and Avalonia: the code-behind class, controls,
// event handlers and binding paths, read through the XML token reader.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/dotnetextractor/hooks.h"
#include "internal/extractors/dotnetextractor/services.h"
#include "internal/extractors/dotnetextractor/xaml.h"
#include "internal/extractors/dotnetextractor/xmltok.h"

namespace tarvo::dotnetextractor {

namespace {

const StringSet& xamlEventNames() {
  static const StringSet* table = new StringSet{
      "Click",        "Tapped",        "DoubleTapped",   "Loaded",          "Unloaded",
      "Checked",      "Unchecked",     "Opened",         "Closed",          "Closing",
      "SelectionChanged", "TextChanged", "ValueChanged", "PointerPressed",  "PointerReleased",
      "PointerMoved", "PointerEntered", "PointerExited", "KeyDown",         "KeyUp",
      "GotFocus",     "LostFocus",     "DragOver",       "Drop",            "DragEnter",
      "DragLeave",    "ItemInvoked",   "ItemClick",      "Expanding",       "Collapsed",
      "Navigated",    "Initialized",   "AttachedToVisualTree", "DetachedFromVisualTree", "PropertyChanged",
      "SizeChanged",  "ImageOpened",   "ImageFailed",    "Completed",       "Toggled",
      "RightTapped",  "Holding",       "ContextRequested",
  };
  return *table;
}

// Extension names that can stand where a path part would.
const StringSet& xamlMarkupExtensionNames() {
  static const StringSet* table = new StringSet{
      "Binding", "Bind",   "StaticResource", "DynamicResource", "ThemeResource",
      "TemplateBinding", "RelativeSource", "CompiledBinding", "Type", "Static",
      "Null",    "OnPlatform", "OnIdiom", "AppThemeBinding", "Reflect",
  };
  return *table;
}

// Argument keys whose values name no code of the view.
const StringSet& xamlBindingPropertyNames() {
  static const StringSet* table = new StringSet{
      "Mode",      "ElementName", "RelativeSource", "FallbackValue",     "TargetNullValue", "StringFormat",
      "UpdateSourceTrigger", "Source", "AncestorType", "AncestorLevel", "Delay",        "ConverterParameter",
      "ConverterLanguage", "x:DataType", "DataType", "Priority",          "TargetType",
  };
  return *table;
}

// The Avalonia XAML namespace is https://github.com/avaloniaui; its
// location part is enough, whatever the scheme.
constexpr std::string_view xamlAvaloniaMark = "github.com/avaloniaui";
constexpr std::string_view xamlMauiMark = "dotnet/2021/maui";
constexpr std::string_view xamlXamlSpaceMark = "winfx/2006/xaml";

bool xamlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool xamlStartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// [b, e) of the value with blanks trimmed on both sides.
void xamlTrim(std::string_view s, size_t& b, size_t& e) {
  while (b < e && xamlBlank(s[b])) ++b;
  while (e > b && xamlBlank(s[e - 1])) --e;
}

std::string_view xamlTrimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  xamlTrim(s, b, e);
  return s.substr(b, e - b);
}

bool xamlAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where the argument lists of an attribute value split. An argument list
// [b, e) splits at its commas where the brace count since b is zero, that
// is at the commas whose brace prefix equals the prefix at b. Indexing the
// commas by their prefix once lets every nesting level find its own split
// points without reading the nested extensions again, so a value of deeply
// nested extensions costs O(n log n), not O(n * depth).
class xamlCommaIndex {
 public:
  explicit xamlCommaIndex(std::string_view v) : prefix_(v.size() + 1, 0) {
    int64_t depth = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      prefix_[i] = depth;
      if (v[i] == '{') ++depth;
      else if (v[i] == '}') --depth;
      else if (v[i] == ',') commas_.emplace_back(depth, i);
    }
    prefix_[v.size()] = depth;
    // Pushed in position order, so sorting by depth keeps positions sorted.
    std::stable_sort(commas_.begin(), commas_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // The split commas of [b, e), in order.
  std::vector<size_t> splits(size_t b, size_t e) const {
    std::pair<int64_t, size_t> lo{prefix_[b], b};
    auto it = std::lower_bound(commas_.begin(), commas_.end(), lo);
    std::vector<size_t> out;
    for (; it != commas_.end() && it->first == lo.first && it->second < e; ++it) out.push_back(it->second);
    return out;
  }

 private:
  std::vector<int64_t> prefix_;                      // brace count before each byte
  std::vector<std::pair<int64_t, size_t>> commas_;  // (count, position), sorted
};

}  // namespace

bool xamlIsBareIdentifier(std::string_view text) {
  if (text.empty()) return false;
  if (!xamlAsciiLetter(text[0]) && text[0] != '_') return false;
  for (char c : text) {
    if (!xamlAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return !razorKeywords().contains(text);
}

bool xamlLooksLikeHandler(std::string_view value) {
  if (value.find('_') != std::string_view::npos) return true;
  return xamlStartsWith(value, "On") && value.size() >= 3 && value[2] >= 'A' && value[2] <= 'Z';
}

void xamlHarvestMarkupExtension(xamlDoc& doc, std::string_view value) {
  const xamlCommaIndex commas(value);
  // Work items: a range of the value and whether it is an extension (else
  // an argument). Nested extensions and argument values are pushed, never
  // followed by a call, so nesting depth costs no stack.
  struct item {
    size_t b, e;
    bool extension;
  };
  std::vector<item> work{{0, value.size(), true}};
  while (!work.empty()) {
    item it = work.back();
    work.pop_back();
    size_t b = it.b, e = it.e;
    xamlTrim(value, b, e);
    if (b == e) continue;
    if (!it.extension) {
      if (value[b] == '{') {
        work.push_back({b, e, true});
        continue;
      }
      std::string_view arg = value.substr(b, e - b);
      size_t eq = arg.find('=');
      if (eq != std::string_view::npos) {
        if (xamlBindingPropertyNames().contains(xamlTrimmed(arg.substr(0, eq)))) continue;
        work.push_back({b + eq + 1, e, false});
        continue;
      }
      // A positional path: every part of it that names something.
      size_t start = 0;
      while (start <= arg.size()) {
        size_t dot = arg.find('.', start);
        if (dot == std::string_view::npos) dot = arg.size();
        std::string_view part = xamlTrimmed(arg.substr(start, dot - start));
        if (!part.empty() && part.back() == ')') part.remove_suffix(1);
        if (!part.empty() && part.front() == '(') part.remove_prefix(1);
        part = part.substr(0, part.find('['));
        if (xamlIsBareIdentifier(part) && !xamlMarkupExtensionNames().contains(part)) doc.refs.emplace_back(part);
        start = dot + 1;
      }
      continue;
    }
    if (value[b] != '{') continue;
    ++b;
    if (e > b && value[e - 1] == '}') --e;
    // The name runs to the first space or tab; without one there are no
    // arguments to follow.
    size_t gap = b;
    while (gap < e && value[gap] != ' ' && value[gap] != '\t') ++gap;
    if (gap == e) continue;
    size_t args = gap + 1;
    std::vector<size_t> cuts = commas.splits(args, e);
    cuts.push_back(e);
    // Pushed last to first so that the arguments are read in order.
    for (size_t i = cuts.size(); i > 0; --i) {
      size_t from = i == 1 ? args : cuts[i - 2] + 1;
      work.push_back({from, cuts[i - 1], false});
    }
  }
}

xamlDoc scanXaml(std::string_view src, std::string_view) {
  xamlDoc doc;
  doc.framework = "xaml";
  StringSet codeNamespaces;
  // The reader stops at the first error; what it read before is used.
  xmltok::Result read = xmltok::Read(src);
  for (const xmltok::Token& tok : read.tokens) {
    if (tok.kind != xmltok::Kind::start) continue;
    for (const xmltok::Attr& a : tok.attrs) {
      const std::string& v = a.value;
      if (a.name.space == "xmlns" || a.name.local == "xmlns") {
        if (xamlStartsWith(v, "clr-namespace:") || xamlStartsWith(v, "using:")) codeNamespaces.insert(v);
        if (v.find(xamlAvaloniaMark) != std::string::npos) {
          doc.framework = "avalonia";
        } else if (v.find(xamlMauiMark) != std::string::npos) {
          doc.framework = "maui";
        }
        continue;
      }
      if (a.name.local == "Class" && a.name.space.find(xamlXamlSpaceMark) != std::string::npos) {
        doc.className = v;
        continue;
      }
      if (a.name.local == "Name" || a.name.local == "Key" || a.name.local == "Uid") continue;
      if (xamlStartsWith(xamlTrimmed(v), "{")) {
        xamlHarvestMarkupExtension(doc, v);
        continue;
      }
      if ((xamlEventNames().contains(a.name.local) || xamlLooksLikeHandler(v)) && xamlIsBareIdentifier(v)) {
        doc.refs.push_back(v);
      }
    }
    if (!tok.name.space.empty() && codeNamespaces.contains(tok.name.space)) doc.controls.push_back(tok.name.local);
  }
  doc.controls = dedupeSorted(std::move(doc.controls));
  doc.refs = dedupeSorted(std::move(doc.refs));
  return doc;
}

FactVec xamlFacts(std::string_view src, std::string_view path) {
  xamlDoc doc = scanXaml(src, path);
  std::string dir = csDirOf(path);
  FactVec out;
  if (!doc.className.empty()) {
    const std::string& cls = doc.className;
    size_t dot = cls.rfind('.');
    std::string simple = dot == std::string::npos ? cls : cls.substr(dot + 1);
    facts::Fact f;
    f.kind = "symbol";
    f.name = dir + "." + simple;
    f.file = std::string(path);
    f.line = 1;
    f.SetProp("language", "xaml");
    f.SetProp("symbol_kind", "class");
    f.SetProp("xaml_view", true);
    f.SetProp("framework", doc.framework);
    f.SetProp("exported", true);
    f.SetProp("partial", true);
    f.SetProp("fqn", cls);
    if (dot != std::string::npos && dot > 0) f.SetProp("namespace", cls.substr(0, dot));
    f.AddRelation("declares", dir);
    for (const std::string& c : doc.controls) {
      if (c != simple) f.AddRelation("instantiates", c);
    }
    for (const std::string& r : doc.refs) f.AddRelation("calls", r);
    out.push_back(std::move(f));
    return out;
  }
  if (doc.controls.empty() && doc.refs.empty()) return out;
  facts::Fact f;
  f.kind = "file_ref";
  f.name = std::string(path);
  f.file = std::string(path);
  f.SetProp("language", "xaml");
  f.SetProp("framework", doc.framework);
  StringList names = doc.refs;
  names.insert(names.end(), doc.controls.begin(), doc.controls.end());
  for (const std::string& n : dedupeSorted(std::move(names))) f.AddRelation("calls", n);
  out.push_back(std::move(f));
  return out;
}

}  // namespace tarvo::dotnetextractor
