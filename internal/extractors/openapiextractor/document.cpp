/*
 * Reads an OpenAPI or Swagger document, written in YAML or JSON, into Spec and PathItem values.
 * ParseDocument picks the parser and wraps the parsed tree in a Document, which answers later
 * calls from that tree. The readers are templates over an adapter, OaYaml or OaJson, which reduces
 * a node to an OaScalar and walks entries and items, so one set of rules serves both formats.
 * Structural mistakes in the main keys are errors; odd values elsewhere are mostly ignored.
 */
#include "internal/extractors/openapiextractor/document.h"

#include <fmt/format.h>
#include <simdjson.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <set>

#include "internal/base/json_simd.h"
#include "internal/yamlnode/reader.h"
#include "internal/yamlnode/scalars.h"

namespace tarvo::openapiextractor {
namespace {

// What the readers below need to know of a value, whichever parser made it.
enum class OaShape { kNull, kText, kBool, kOtherScalar, kList, kMap };

// The text is a view into the parsed tree or a literal, so the readers copy whatever they keep.
// The default value means "nothing".
struct OaScalar {
  OaShape shape = OaShape::kNull;
  std::string_view text;  // kText: the text; kBool: "true"/"false"; else the scalar as written
  bool flag = false;
};

std::string_view oaDescribe(OaShape s) {
  switch (s) {
    case OaShape::kList:
      return "a list";
    case OaShape::kMap:
      return "a mapping";
    case OaShape::kNull:
      return "nothing";
    default:
      return "a scalar";
  }
}

// yaml-cpp nodes under the core schema: only true and false are booleans,
// quoted scalars are always texts.
struct OaYaml {
  using Node = YAML::Node;

  static OaScalar Look(const Node& n) {
    // A missing node and an explicit null look the same to the readers.
    if (!n.IsDefined() || n.IsNull()) return {};
    if (n.IsSequence()) return {OaShape::kList, {}, false};
    if (n.IsMap()) return {OaShape::kMap, {}, false};
    const std::string& s = n.Scalar();
    const std::string& tag = n.Tag();
    // yaml-cpp tags quoted scalars "!", so a quoted "true" or "2.0" is a text and never reaches
    // the tests below.
    if (tag == "!" || tag == "tag:yaml.org,2002:str") return {OaShape::kText, s, false};
    // This has to come before the plain-text test, which would otherwise take true and false for
    // texts. Other spellings, such as yes, fall through and become texts.
    if (yamlnode::Resolvable(n, "bool") && (s == "true" || s == "false")) return {OaShape::kBool, s, s == "true"};
    // The tag "?" marks a plain scalar. Unquoted 3.1.0 is no number and so a text, while unquoted
    // 2.0 ends up as kOtherScalar.
    if (tag == "?" && !yamlnode::IsIntLiteral(s) && !yamlnode::IsFloatLiteral(s)) return {OaShape::kText, s, false};
    return {OaShape::kOtherScalar, s, false};
  }
  template <class Fn>
  static void Entries(const Node& n, Fn&& fn) {
    for (auto it = n.begin(); it != n.end(); ++it) {
      const Node key = it->first;
      const Node value = it->second;
      // A key that is a list or mapping can name nothing the readers look for.
      if (!key.IsNull() && !key.IsScalar()) continue;
      // A null key is passed on as an empty name.
      fn(key.IsNull() ? std::string_view() : std::string_view(key.Scalar()), value);
    }
  }
  template <class Fn>
  static void Items(const Node& n, Fn&& fn) {
    for (auto it = n.begin(); it != n.end(); ++it) fn(Node(*it));
  }
  // yaml-cpp's assignment writes through to the node assigned to (and so
  // into the document); rebinding a handle is reset.
  static void Rebind(Node& handle, const Node& to) { handle.reset(to); }
  static std::string Where(const Node& n) {
    // Marks count lines from zero, hence the 1 added below. A node without a position gives no
    // prefix.
    if (!n.IsDefined() || n.Mark().is_null()) return "";
    return fmt::format("line {}: ", n.Mark().line + 1);
  }
};

// The same static interface as OaYaml over simdjson elements, which are light handles into the
// parser's memory.
struct OaJson {
  using Node = simdjson::dom::element;

  static OaScalar Look(const Node& n) {
    // The unchecked getters below rely on the type each case has just established.
    switch (n.type()) {
      case simdjson::dom::element_type::NULL_VALUE:
        return {};
      case simdjson::dom::element_type::ARRAY:
        return {OaShape::kList, {}, false};
      case simdjson::dom::element_type::OBJECT:
        return {OaShape::kMap, {}, false};
      case simdjson::dom::element_type::STRING:
        return {OaShape::kText, n.get_string().value_unsafe(), false};
      case simdjson::dom::element_type::BOOL: {
        const bool b = n.get_bool().value_unsafe();
        return {OaShape::kBool, b ? "true" : "false", b};
      }
      default:
        // A number: its text is never shown, only whether one is there.
        return {OaShape::kOtherScalar, "0", false};
    }
  }
  template <class Fn>
  static void Entries(const Node& n, Fn&& fn) {
    // The caller must have seen kMap from Look first, since the type is not checked here; Items
    // needs kList in the same way.
    const simdjson::dom::object object = n.get_object().value_unsafe();
    for (auto field : object) fn(field.key, field.value);
  }
  template <class Fn>
  static void Items(const Node& n, Fn&& fn) {
    const simdjson::dom::array array = n.get_array().value_unsafe();
    for (auto item : array) fn(item);
  }
  static void Rebind(Node& handle, const Node& to) { handle = to; }
  // JSON elements carry no line, so their error messages start with the key.
  static std::string Where(const Node&) { return ""; }
};

// Lowers ASCII letters only and leaves other bytes alone, whatever the locale.
std::string oaLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An operation that is not a mapping still counts: it comes back with its method and nothing else.
// Values of the wrong shape are ignored, never reported.
template <class A>
Operation oaReadOperation(std::string_view method, const typename A::Node& op) {
  Operation out;
  out.method = method;
  if (A::Look(op).shape != OaShape::kMap) return out;
  A::Entries(op, [&](std::string_view key, const typename A::Node& value) {
    const OaScalar v = A::Look(value);
    // Only a non-empty text is stored. If a key is repeated, a later empty or non-text value
    // leaves the earlier one standing, unlike the keys below, which start afresh.
    auto text = [&](std::string& field) {
      if (v.shape == OaShape::kText && !v.text.empty()) field = v.text;
    };
    if (key == "operationId") {
      text(out.operation_id);
    } else if (key == "summary") {
      text(out.summary);
    } else if (key == "description") {
      text(out.description);
    } else if (key == "tags") {
      // Cleared first, so that a repeated key replaces the earlier tags instead of adding to them.
      out.tags.clear();
      // This leaves only the callback for this key; the remaining keys are still read.
      if (v.shape != OaShape::kList) return;
      A::Items(value, [&](const typename A::Node& item) {
        const OaScalar t = A::Look(item);
        if (t.shape == OaShape::kText) out.tags.emplace_back(t.text);
      });
    } else if (key == "x-gateway-capabilities") {
      // A repeated block replaces the earlier one whole, including an auth mode the new one does
      // not mention.
      out.exposed.reset();
      out.auth_mode.clear();
      if (v.shape != OaShape::kMap) return;
      A::Entries(value, [&](std::string_view ckey, const typename A::Node& cvalue) {
        const OaScalar c = A::Look(cvalue);
        if (ckey == "exposed") {
          out.exposed.reset();
          // Only a real boolean sets the flag. A text "true" leaves it unset, which stays distinct
          // from an explicit false.
          if (c.shape == OaShape::kBool) out.exposed = c.flag;
        } else if (ckey == "auth") {
          out.auth_mode.clear();
          if (c.shape != OaShape::kMap) return;
          A::Entries(cvalue, [&](std::string_view akey, const typename A::Node& avalue) {
            const OaScalar m = A::Look(avalue);
            if (akey == "mode") out.auth_mode = m.shape == OaShape::kText ? std::string(m.text) : std::string();
          });
        }
      });
    }
  });
  return out;
}

// The node must be a mapping.
template <class A>
PathItem oaReadItem(const typename A::Node& item) {
  PathItem out;
  // Each operation is kept with its key as written: repeats are matched on that spelling, and the
  // sort below uses it.
  std::vector<std::pair<std::string, Operation>> ops;
  A::Entries(item, [&](std::string_view key, const typename A::Node& value) {
    if (key == "$ref") {
      const OaScalar r = A::Look(value);
      out.ref = r.shape == OaShape::kText ? std::string(r.text) : std::string();
      return;
    }
    const auto method = MethodOf(key);
    // Other members of a path item, such as "parameters", are skipped here.
    if (!method) return;
    // A key given twice: the later value stands.
    for (auto& [k, op] : ops) {
      if (k == key) {
        op = oaReadOperation<A>(*method, value);
        return;
      }
    }
    ops.emplace_back(std::string(key), oaReadOperation<A>(*method, value));
  });
  // The order follows the keys and not the document, so moving operations around in the file does
  // not change the result.
  std::stable_sort(ops.begin(), ops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.operations.reserve(ops.size());
  for (auto& [k, op] : ops) out.operations.push_back(std::move(op));
  return out;
}

template <class A>
base::Status oaExpectMap(const typename A::Node& n, std::string_view key) {
  const OaShape s = A::Look(n).shape;
  if (s == OaShape::kMap || s == OaShape::kNull) return {};
  return base::Error(fmt::format("{}{}: expected a mapping, got {}", A::Where(n), key, oaDescribe(s)));
}

// Strict about the document, the version keys, "info", its gateway block and "paths", where a
// wrong shape fails the read. Lenient about "servers" and "basePath", where it only leaves the
// field empty. An empty document gives an empty Spec.
template <class A>
base::Result<Spec> oaReadSpec(const typename A::Node& root) {
  Spec spec;
  if (auto st = oaExpectMap<A>(root, "(document)"); !st.ok()) return st.error();
  if (A::Look(root).shape == OaShape::kNull) return spec;
  std::optional<base::Error> err;
  // Takes any scalar as written, so the unquoted YAML number in "swagger: 2.0" still yields "2.0".
  // Null gives an empty text.
  auto version = [&](const typename A::Node& v, std::string_view key, std::string& out) {
    const OaScalar s = A::Look(v);
    if (s.shape == OaShape::kList || s.shape == OaShape::kMap) {
      err = base::Error(fmt::format("{}{}: expected a text, got {}", A::Where(v), key, oaDescribe(s.shape)));
      return;
    }
    out = s.shape == OaShape::kNull ? std::string() : std::string(s.text);
  };
  A::Entries(root, [&](std::string_view key, const typename A::Node& value) {
    // Entries cannot be stopped from inside, so once an error is set the remaining keys are passed
    // over and the first error is the one returned.
    if (err) return;
    if (key == "openapi") {
      version(value, key, spec.openapi);
    } else if (key == "swagger") {
      version(value, key, spec.swagger);
    } else if (key == "info") {
      if (auto st = oaExpectMap<A>(value, "info"); !st.ok()) {
        err = st.error();
        return;
      }
      // Reset before the shape check, so that a later "info" without a prefix also removes an
      // earlier one.
      spec.gateway_prefix.reset();
      if (A::Look(value).shape != OaShape::kMap) return;
      A::Entries(value, [&](std::string_view ikey, const typename A::Node& ivalue) {
        if (err || ikey != "x-gateway-config") return;
        if (auto st = oaExpectMap<A>(ivalue, "info.x-gateway-config"); !st.ok()) {
          err = st.error();
          return;
        }
        spec.gateway_prefix.reset();
        if (A::Look(ivalue).shape != OaShape::kMap) return;
        A::Entries(ivalue, [&](std::string_view gkey, const typename A::Node& gvalue) {
          if (gkey != "at-gateway-prefix") return;
          const OaScalar g = A::Look(gvalue);
          spec.gateway_prefix.reset();
          if (g.shape == OaShape::kText) spec.gateway_prefix = std::string(g.text);
        });
      });
    } else if (key == "servers") {
      spec.server_urls.clear();
      // Anything but a list means no servers, and a server without a text "url" adds nothing.
      if (A::Look(value).shape != OaShape::kList) return;
      A::Items(value, [&](const typename A::Node& server) {
        if (A::Look(server).shape != OaShape::kMap) return;
        A::Entries(server, [&](std::string_view skey, const typename A::Node& svalue) {
          const OaScalar url = A::Look(svalue);
          if (skey == "url" && url.shape == OaShape::kText) spec.server_urls.emplace_back(url.text);
        });
      });
    } else if (key == "basePath") {
      const OaScalar b = A::Look(value);
      spec.base_path.reset();
      if (b.shape == OaShape::kText) spec.base_path = std::string(b.text);
    } else if (key == "paths") {
      if (auto st = oaExpectMap<A>(value, "paths"); !st.ok()) {
        err = st.error();
        return;
      }
      spec.paths.clear();
      if (A::Look(value).shape != OaShape::kMap) return;
      // The views point into the parsed tree, which outlives this walk.
      std::set<std::string_view> seen;
      A::Entries(value, [&](std::string_view path, const typename A::Node& item) {
        if (err) return;
        // Elsewhere the last of a repeated key wins, but a repeated path is an error, even if one
        // of the two is empty.
        if (!seen.insert(path).second) {
          err = base::Error(fmt::format("{}paths: key {} given twice", A::Where(item), path));
          return;
        }
        const std::string at = fmt::format("paths.{}", path);
        if (auto st = oaExpectMap<A>(item, at); !st.ok()) {
          err = st.error();
          return;
        }
        // A path with no value is left out of the result, though its name still counts for the
        // repeat check above.
        if (A::Look(item).shape == OaShape::kNull) return;
        spec.paths.emplace_back(std::string(path), oaReadItem<A>(item));
      });
      // Sorted by path, so the result does not depend on the order in the file.
      std::stable_sort(spec.paths.begin(), spec.paths.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
    }
  });
  // A partly filled Spec is dropped on error.
  if (err) return *err;
  return spec;
}

// Looks only for the presence of a version key. Its value is not examined, so an empty "openapi:"
// counts too.
template <class A>
bool oaIsComplete(const typename A::Node& root) {
  if (A::Look(root).shape != OaShape::kMap) return false;
  bool found = false;
  A::Entries(root, [&](std::string_view key, const typename A::Node&) {
    if (key == "openapi" || key == "swagger") found = true;
  });
  return found;
}

// Follows the tokens down from the given node, so {"paths", "/users"} reaches that path's item.
// Tokens are compared with the keys as they are, and each step must be a mapping, so lists cannot
// be crossed. No tokens at all means the node itself is read as an item.
template <class A>
std::optional<PathItem> oaItemAt(typename A::Node at, const std::vector<std::string>& tokens) {
  for (const std::string& token : tokens) {
    if (A::Look(at).shape != OaShape::kMap) return std::nullopt;
    bool found = false;
    // Holds a usable value only once found is set, which is checked before it is read.
    typename A::Node next;
    // The last of a key given twice, as a decoder into a mapping keeps it.
    A::Entries(at, [&](std::string_view key, const typename A::Node& value) {
      if (key == token) {
        A::Rebind(next, value);
        found = true;
      }
    });
    if (!found) return std::nullopt;
    // Moves the local handle one level down. With yaml-cpp a plain assignment here would overwrite
    // the document instead.
    A::Rebind(at, next);
  }
  if (A::Look(at).shape != OaShape::kMap) return std::nullopt;
  return oaReadItem<A>(at);
}

// yaml-cpp reports misuse of nodes by throwing. ReadSpec turns such an exception into an error and
// ItemAt into "no item", so callers of these two see ordinary results.
class OaYamlDocument : public Document {
 public:
  explicit OaYamlDocument(YAML::Node root) : root_(std::move(root)) {}
  base::Result<Spec> ReadSpec() const override { return oaGuard([&] { return oaReadSpec<OaYaml>(root_); }); }
  bool IsCompleteSpec() const override { return oaIsComplete<OaYaml>(root_); }
  std::optional<PathItem> ItemAt(const std::vector<std::string>& tokens) const override {
    try {
      // The root is passed by value, so stepping down inside oaItemAt rebinds a copy of the handle
      // and root_ stays at the top.
      return oaItemAt<OaYaml>(root_, tokens);
    } catch (const YAML::Exception&) {
      return std::nullopt;
    }
  }

 private:
  template <class Fn>
  static base::Result<Spec> oaGuard(Fn&& fn) {
    try {
      return fn();
    } catch (const YAML::Exception& e) {
      return yamlnode::YamlError(e);
    }
  }
  YAML::Node root_;
};

// Parse must have succeeded before any reader is called, since root_ refers to nothing until then.
// Parser and root have to stay together for as long as the document is used.
class OaJsonDocument : public Document {
 public:
  base::Result<Spec> ReadSpec() const override { return oaReadSpec<OaJson>(root_); }
  bool IsCompleteSpec() const override { return oaIsComplete<OaJson>(root_); }
  std::optional<PathItem> ItemAt(const std::vector<std::string>& tokens) const override {
    return oaItemAt<OaJson>(root_, tokens);
  }

  base::Status Parse(const std::string& text) {
    auto root = parser_.parse(text);
    if (!root) return root.error();
    root_ = *root;
    return {};
  }

 private:
  base::JsonDocParser parser_;  // owns what root_ points into
  simdjson::dom::element root_;
};

// A ".json" file, or any whose first byte past white space opens an object
// (a ".yaml" file holding JSON): yaml-cpp is many times slower and builds
// a far larger tree, which matters for documents of tens of megabytes.
bool oaLooksLikeJson(std::string_view text, std::string_view path) {
  // The extension is matched in any letter case, and decides without a look at the content.
  if (path.size() >= 5 && oaLower(path.substr(path.size() - 5)) == ".json") return true;
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Text that is empty or all white space has no first character and goes to the YAML parser.
  return first != std::string_view::npos && text[first] == '{';
}

}  // namespace

// Matches in any letter case and returns the upper-case name. The result points at static text, so
// it may outlive the key.
std::optional<std::string_view> MethodOf(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMethods = {{
      {"get", "GET"},
      {"post", "POST"},
      {"put", "PUT"},
      {"patch", "PATCH"},
      {"delete", "DELETE"},
      {"head", "HEAD"},
      {"options", "OPTIONS"},
      {"trace", "TRACE"},
  }};
  // "options" and the other names have at most seven letters, so longer keys are turned away
  // before a lowered copy is made.
  if (key.size() > 7) return std::nullopt;
  const std::string lower = oaLower(key);
  for (const auto& [k, m] : kMethods) {
    if (k == lower) return m;
  }
  return std::nullopt;
}

base::Result<std::unique_ptr<Document>> ParseDocument(std::string text, std::string_view path) {
  if (oaLooksLikeJson(text, path)) {
    auto doc = std::make_unique<OaJsonDocument>();
    // A failure here is not reported: the text goes on to the YAML parser. That covers flow
    // mappings such as {a: 1}, which open like JSON but are not, and it means that errors for a
    // broken ".json" file come from the YAML parser.
    if (doc->Parse(text).ok()) return std::unique_ptr<Document>(std::move(doc));
  }
  auto root = yamlnode::Parse(text);
  if (!root) return root.error();
  return std::unique_ptr<Document>(std::make_unique<OaYamlDocument>(std::move(*root)));
}

}  // namespace tarvo::openapiextractor
