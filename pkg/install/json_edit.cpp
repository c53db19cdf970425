#include "pkg/install/json_edit.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/base/json_writer.h"
#include "pkg/install/files.h"

namespace tarvo::install {
namespace {

using nlohmann::json;

// Past this many element pairs an array that changed is written anew
// rather than aligned; no client's file comes near it.
constexpr size_t kMaxAlignedPairs = size_t{1} << 20;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where one value lies in the text and, for a container, where its items
// lie: an object member from its key's opening quote, an element from its
// first byte, each up to the end of its value.
struct Span {
  size_t begin = 0, end = 0;
  char kind = 0;  // '{', '[' or 0 for a scalar
  struct Item;
  std::vector<Item> items;
};
struct Span::Item {
  size_t start = 0;    // the key's quote, or the element's first byte
  size_t key_end = 0;  // past the key's closing quote (objects only)
  std::string key;     // decoded (objects only)
  Span value;
};

// Reads the spans of valid JSON text; the caller has bounded its nesting.
class SpanReader {
 public:
  explicit SpanReader(std::string_view text) : t_(text) {}

  Span value() {
    skip();
    Span s;
    s.begin = at_;
    const char c = t_[at_];
    if (c == '{' || c == '[') {
      s.kind = c;
      const char close = c == '{' ? '}' : ']';
      ++at_;
      skip();
      while (t_[at_] != close) {
        Span::Item item;
        item.start = at_;
        if (c == '{') {
          const size_t key_begin = at_;
          stringEnd();
          item.key_end = at_;
          item.key = json::parse(t_.substr(key_begin, at_ - key_begin)).get<std::string>();
          skip();
          ++at_;  // ':'
        }
        item.value = value();
        s.items.push_back(std::move(item));
        skip();
        if (t_[at_] == ',') {
          ++at_;
          skip();
        }
      }
      ++at_;
    } else if (c == '"') {
      stringEnd();
    } else {
      while (at_ < t_.size() && !isSpace(t_[at_]) && t_[at_] != ',' && t_[at_] != '}' && t_[at_] != ']') ++at_;
    }
    s.end = at_;
    return s;
  }

 private:
  void skip() {
    while (at_ < t_.size() && isSpace(t_[at_])) ++at_;
  }
  // From an opening quote to past its closing one.
  void stringEnd() {
    ++at_;
    while (t_[at_] != '"') at_ += t_[at_] == '\\' ? 2 : 1;
    ++at_;
  }

  std::string_view t_;
  size_t at_ = 0;
};

// The white space that opens the line holding pos.
std::string_view lineIndent(std::string_view text, size_t pos) {
  const size_t nl = text.rfind('\n', pos == 0 ? 0 : pos - 1);
  const size_t start = nl == std::string_view::npos || nl >= pos ? 0 : nl + 1;
  size_t end = start;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  return text.substr(start, end - start);
}

// What follows the last line feed of a separator: the indentation of the
// item after it; nullopt for a separator on one line.
std::optional<std::string_view> indentAfter(std::string_view sep) {
  const size_t nl = sep.rfind('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  return sep.substr(nl + 1);
}

class Editor {
 public:
  Editor(std::string_view text, const Span& top) : t_(text) {
    // The file's indentation step and key separator, from its top level.
    if (!top.items.empty()) {
      if (auto indent = indentAfter(slice(top.begin + 1, top.items[0].start))) {
        multi_line_ = true;
        if (!indent->empty()) unit_ = std::string(*indent);
      } else {
        multi_line_ = false;
      }
      if (top.kind == '{') colon_ = std::string(slice(top.items[0].key_end, top.items[0].value.begin));
    } else {
      multi_line_ = t_.find('\n') != std::string_view::npos;
    }
    if (colon_.empty()) colon_ = multi_line_ ? ": " : ":";
  }

  base::Result<std::string> rewrite(const Span& s, const json& before, const json& after) {
    if (before == after) return std::string(slice(s.begin, s.end));
    if (s.kind == '{' && before.is_object() && after.is_object()) return editObject(s, before, after);
    if (s.kind == '[' && before.is_array() && after.is_array()) return editArray(s, before, after);
    return render(after, Layout{multi_line_, std::string(lineIndent(t_, s.begin))});
  }

 private:
  // One item of a rewritten container: an original one (at its index) or
  // a new one.
  struct Out {
    std::optional<size_t> original;
    std::string text;
  };

  std::string_view slice(size_t from, size_t to) const { return t_.substr(from, to - from); }

  // How the items of a container are laid out: on lines of their own under
  // an indentation, or on the container's line.
  struct Layout {
    bool multi_line = true;
    std::string indent;
  };

  // The value written anew in the layout: on one line, or with its later
  // lines indented under the layout's indentation.
  base::Result<std::string> render(const json& v, const Layout& layout) const {
    auto text = encodeJSON(v, layout.multi_line);
    if (!text) return text.error();
    if (!layout.multi_line) return std::move(*text);
    const std::string_view indent = layout.indent;
    text->pop_back();  // the final line feed
    std::string out;
    size_t line_start = 0;
    for (size_t i = 0; i <= text->size(); ++i) {
      if (i < text->size() && (*text)[i] != '\n') continue;
      std::string_view line = std::string_view(*text).substr(line_start, i - line_start);
      if (line_start > 0) {
        out += '\n';
        out += indent;
        size_t depth = 0;
        while (depth < line.size() && line[depth] == ' ') ++depth;
        for (size_t k = 0; k < depth / 2; ++k) out += unit_;
        line.remove_prefix(depth);
      }
      out += line;
      line_start = i + 1;
    }
    return out;
  }

  base::Result<std::string> editObject(const Span& s, const json& before, const json& after) {
    std::vector<Out> out;
    for (size_t i = 0; i < s.items.size(); ++i) {
      const Span::Item& item = s.items[i];
      auto now = after.find(item.key);
      if (now == after.end()) continue;
      // Of a key written twice, the reader kept the last; the others stay.
      const bool live = std::none_of(s.items.begin() + static_cast<std::ptrdiff_t>(i) + 1, s.items.end(),
                                     [&](const Span::Item& later) { return later.key == item.key; });
      if (!live) {
        out.push_back({i, std::string(slice(item.start, item.value.end))});
        continue;
      }
      auto value = rewrite(item.value, before[item.key], *now);
      if (!value) return value.error();
      out.push_back({i, std::string(slice(item.start, item.value.begin)) + *value});
    }
    const Layout indent = itemLayout(s);
    for (auto it = after.begin(); it != after.end(); ++it) {
      if (before.contains(it.key())) continue;
      std::string member;
      base::append_json_string(member, it.key());
      member += colonOf(s);
      auto value = render(*it, indent);
      if (!value) return value.error();
      out.push_back({std::nullopt, member + *value});
    }
    return assemble(s, out);
  }

  base::Result<std::string> editArray(const Span& s, const json& before, const json& after) {
    const size_t n = before.size(), m = after.size();
    if (n * m > kMaxAlignedPairs) return render(after, Layout{multi_line_, std::string(lineIndent(t_, s.begin))});
    // The longest common subsequence of equal elements, from the back.
    std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
    for (size_t i = n; i-- > 0;) {
      for (size_t j = m; j-- > 0;) {
        lcs[i][j] = before[i] == after[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
      }
    }
    std::vector<Out> out;
    const Layout indent = itemLayout(s);
    // Between two kept elements lies a gap of elements taken out and put
    // in. Containers of one type are paired in order and edited, so a
    // changed group keeps the bytes of everything it still holds.
    std::vector<size_t> taken, put;
    auto closeGap = [&]() -> base::Status {
      size_t d = 0;
      for (const size_t b : put) {
        while (d < taken.size() && !(before[taken[d]].type() == after[b].type() &&
                                     (after[b].is_object() || after[b].is_array()))) {
          ++d;
        }
        if (d < taken.size()) {
          auto value = rewrite(s.items[taken[d]].value, before[taken[d]], after[b]);
          if (!value) return value.error();
          out.push_back({taken[d], std::move(*value)});
          ++d;
          continue;
        }
        auto value = render(after[b], indent);
        if (!value) return value.error();
        out.push_back({std::nullopt, std::move(*value)});
      }
      taken.clear();
      put.clear();
      return {};
    };
    size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && before[i] == after[j]) {
        if (auto st = closeGap(); !st) return st.error();
        out.push_back({i, std::string(slice(s.items[i].start, s.items[i].value.end))});
        ++i, ++j;
      } else if (j < m && (i == n || lcs[i][j + 1] >= lcs[i + 1][j])) {
        put.push_back(j++);
      } else {
        taken.push_back(i++);
      }
    }
    if (auto st = closeGap(); !st) return st.error();
    return assemble(s, out);
  }

  // The layout of the container's items: that of its first item, else one
  // step past the container's own line in the file's layout.
  Layout itemLayout(const Span& s) const {
    if (!s.items.empty()) {
      if (auto indent = indentAfter(slice(s.begin + 1, s.items[0].start))) return Layout{true, std::string(*indent)};
      return Layout{false, ""};
    }
    return Layout{multi_line_, std::string(lineIndent(t_, s.begin)) + unit_};
  }

  std::string colonOf(const Span& s) const {
    if (!s.items.empty()) return std::string(slice(s.items[0].key_end, s.items[0].value.begin));
    return colon_;
  }

  // The container with the items given: each original item keeps the
  // separator it had in front of it, a new one gets the container's usual
  // separator, and the white space after the opening and before the
  // closing bracket stays.
  std::string assemble(const Span& s, const std::vector<Out>& out) const {
    const char open = s.kind, close = s.kind == '{' ? '}' : ']';
    std::string text(1, open);
    if (out.empty()) return text + close;
    const std::vector<Span::Item>& items = s.items;
    std::string leading, trailing, usual;
    if (!items.empty()) {
      leading = slice(s.begin + 1, items.front().start);
      trailing = slice(items.back().value.end, s.end - 1);
      usual = items.size() > 1 ? std::string(slice(items[0].value.end, items[1].start)) : "," + leading;
    } else if (multi_line_) {
      const std::string_view indent = lineIndent(t_, s.begin);
      leading = "\n" + std::string(indent) + unit_;
      trailing = "\n" + std::string(indent);
      usual = "," + leading;
    } else {
      usual = ",";
    }
    text += leading;
    for (size_t k = 0; k < out.size(); ++k) {
      if (k > 0) {
        const std::optional<size_t> at = out[k].original;
        text += at && *at > 0 ? std::string(slice(items[*at - 1].value.end, items[*at].start)) : usual;
      }
      text += out[k].text;
    }
    return text + trailing + close;
  }

  std::string_view t_;
  bool multi_line_ = true;
  std::string unit_ = "  ";
  std::string colon_;
};

}  // namespace

base::Result<std::string> editJSONInPlace(std::string_view text, const json& before, const json& after) {
  SpanReader reader(text);
  const Span top = reader.value();
  Editor editor(text, top);
  auto value = editor.rewrite(top, before, after);
  if (!value) return value.error();
  std::string out(text.substr(0, top.begin));
  out += *value;
  out += text.substr(top.end);
  return out;
}

}  // namespace tarvo::install
