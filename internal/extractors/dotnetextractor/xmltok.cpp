#include "internal/extractors/dotnetextractor/xmltok.h"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <utility>

namespace tarvo::dotnetextractor::xmltok {

namespace {

constexpr std::string_view xmltokXmlURI = "http://www.w3.org/XML/1998/namespace";

// One xmlns binding; bindings of an element are popped with it.
struct xmltokBinding {
  std::string prefix;  // "" for the default namespace
  std::string uri;
};

struct xmltokState {
  XML_Parser parser = nullptr;
  Result* out = nullptr;
  std::string pending;  // character data since the last tag
  bool hasPending = false;
  bool refused = false;  // an entity declaration ended the read
  std::vector<xmltokBinding> bindings;
  std::vector<size_t> scopeMarks;  // bindings.size() before each open element
};

// Splits "p:l" at its first colon; a name that starts or ends with the colon
// has no prefix.
void xmltokSplit(std::string_view q, std::string& prefix, std::string& local) {
  size_t i = q.find(':');
  if (i == std::string_view::npos || i < 1 || i + 1 >= q.size()) {
    prefix.clear();
    local.assign(q);
    return;
  }
  prefix.assign(q.substr(0, i));
  local.assign(q.substr(i + 1));
}

const std::string* xmltokLookup(const xmltokState& st, std::string_view prefix) {
  for (auto it = st.bindings.rbegin(); it != st.bindings.rend(); ++it) {
    if (it->prefix == prefix) return &it->uri;
  }
  return nullptr;
}

// The name as written with its namespace: a bound prefix gives its URI, an
// unbound one stays; an unprefixed element takes the default namespace, an
// unprefixed attribute none; declarations keep "xmlns".
Name xmltokResolve(const xmltokState& st, std::string_view qualified, bool element) {
  Name n;
  n.qualified.assign(qualified);
  std::string prefix;
  xmltokSplit(qualified, prefix, n.local);
  if (prefix.empty()) {
    if (element) {
      if (const std::string* uri = xmltokLookup(st, "")) n.space = *uri;
    }
    return n;
  }
  if (prefix == "xmlns") {
    n.space = "xmlns";
    return n;
  }
  if (prefix == "xml") {
    n.space.assign(xmltokXmlURI);
    return n;
  }
  if (const std::string* uri = xmltokLookup(st, prefix)) {
    n.space = *uri;
  } else {
    n.space = std::move(prefix);
  }
  return n;
}

void xmltokFlush(xmltokState& st) {
  if (!st.hasPending) return;
  Token t;
  t.kind = Kind::text;
  t.text = std::move(st.pending);
  st.out->tokens.push_back(std::move(t));
  st.pending.clear();
  st.hasPending = false;
}

void XMLCALL xmltokOnStart(void* data, const XML_Char* qname, const XML_Char** atts) {
  auto& st = *static_cast<xmltokState*>(data);
  if (st.refused) return;
  xmltokFlush(st);
  st.scopeMarks.push_back(st.bindings.size());
  // Only the attributes written on the tag: nothing a DTD would default in.
  int specified = XML_GetSpecifiedAttributeCount(st.parser);
  // Declarations first, so that they bind the element's own name too.
  for (int i = 0; i < specified && atts[i] != nullptr; i += 2) {
    std::string_view an = atts[i];
    if (an == "xmlns") {
      st.bindings.push_back({"", atts[i + 1]});
    } else if (an.size() > 6 && an.substr(0, 6) == "xmlns:") {
      st.bindings.push_back({std::string(an.substr(6)), atts[i + 1]});
    }
  }
  Token t;
  t.kind = Kind::start;
  t.name = xmltokResolve(st, qname, true);
  for (int i = 0; i < specified && atts[i] != nullptr; i += 2) {
    Attr a;
    a.name = xmltokResolve(st, atts[i], false);
    a.value = atts[i + 1];
    t.attrs.push_back(std::move(a));
  }
  st.out->tokens.push_back(std::move(t));
}

void XMLCALL xmltokOnEnd(void* data, const XML_Char* qname) {
  auto& st = *static_cast<xmltokState*>(data);
  if (st.refused) return;
  xmltokFlush(st);
  Token t;
  t.kind = Kind::end;
  t.name = xmltokResolve(st, qname, true);
  st.out->tokens.push_back(std::move(t));
  if (!st.scopeMarks.empty()) {
    st.bindings.resize(st.scopeMarks.back());
    st.scopeMarks.pop_back();
  }
}

// Expat hands character data over in pieces (at line ends, entity
// references, buffer edges); the pieces between two tags make one token.
void XMLCALL xmltokOnText(void* data, const XML_Char* s, int len) {
  auto& st = *static_cast<xmltokState*>(data);
  if (st.refused) return;
  st.pending.append(s, static_cast<size_t>(len));
  st.hasPending = true;
}

// Any entity declaration ends the read: an internal one could multiply the
// document (nested expansion), an external one names something outside it.
void XMLCALL xmltokOnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*) {
  auto& st = *static_cast<xmltokState*>(data);
  st.refused = true;
  XML_StopParser(st.parser, XML_FALSE);
}

}  // namespace

Result Read(std::string_view document) {
  Result out;
  // The encoding is fixed: a declared one is accepted and never converted.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate("UTF-8"), &XML_ParserFree);
  if (!parser) {
    out.error = "line 0: out of memory";
    return out;
  }
  xmltokState st;
  st.parser = parser.get();
  st.out = &out;
  XML_SetUserData(parser.get(), &st);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  XML_SetElementHandler(parser.get(), xmltokOnStart, xmltokOnEnd);
  XML_SetCharacterDataHandler(parser.get(), xmltokOnText);
  XML_SetEntityDeclHandler(parser.get(), xmltokOnEntityDecl);
  // No external entity handler: expat itself never opens anything.

  constexpr size_t chunk = size_t{1} << 30;
  size_t off = 0;
  bool ok = true;
  do {
    size_t n = std::min(chunk, document.size() - off);
    bool last = off + n == document.size();
    if (XML_Parse(parser.get(), document.data() + off, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      ok = false;
      break;
    }
    off += n;
  } while (off < document.size());

  if (!st.refused) xmltokFlush(st);
  if (ok && !st.refused) {
    out.complete = true;
    return out;
  }
  std::string line = std::to_string(XML_GetCurrentLineNumber(parser.get()));
  if (st.refused) {
    out.error = "line " + line + ": entity declarations are not read";
  } else {
    out.error = "line " + line + ": " + XML_ErrorString(XML_GetErrorCode(parser.get()));
  }
  return out;
}

}  // namespace tarvo::dotnetextractor::xmltok
