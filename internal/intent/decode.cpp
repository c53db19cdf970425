/*
 * Turns YAML text into the intent records: declarations, constraint files, recipes and the block
 * in a page's front matter. Each public entry point runs yamlnode::Decode, which parses the text
 * and hands the root node to a DeclarationDecoder; its Read overloads list the keys of one record
 * and descend into nested records by the type of the target field. ReadDeclaration joins a walk
 * that is already under way instead of starting one. Values under `where` take a separate path,
 * which keeps their YAML kind and renders lists and maps to one comparable text. Every walk goes
 * through the Reader, which supplies the bounds and the key paths for messages.
 */
#include "internal/intent/decode.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "internal/base/format.h"
#include "internal/intent/decode_node.h"
#include "internal/intent/page.h"
#include "internal/intent/recipes.h"
#include "internal/yamlnode/reader.h"
#include "internal/yamlnode/scalars.h"

namespace tarvo::intent {
namespace {

using yamlnode::Key;

// A scalar as the YAML core schema reads it: true and false (no other
// spellings), integers, floats, and texts for everything else, quoted
// scalars always. An integer or float literal that 64 bits cannot hold, and
// the infinities and not-a-number, have no plain digits: they are values,
// but no property test.
WhereValue YamlScalarWhereValue(const YAML::Node& n) {
  using Kind = WhereValue::Kind;
  // A reference into the node, not a copy, so it holds while n does; each return below copies the
  // text into its result.
  const std::string& text = n.Scalar();
  // Resolvable keeps quoted and otherwise tagged scalars out of a branch: 'true' in quotes ends as
  // text, and so does !!str 5, while !!float 5 skips the integer branch and becomes a float. The
  // two spellings are compared exactly, so True and yes stay texts.
  if (yamlnode::Resolvable(n, "bool") && (text == "true" || text == "false")) return {Kind::kBoolean, text};
  if (yamlnode::Resolvable(n, "int") && yamlnode::IsIntLiteral(text)) {
    // Printing the parsed number drops the notation, so equal integers get equal texts: 0x1F gives
    // 31, 0o17 gives 15 and +7 gives 7.
    if (const auto v = yamlnode::ParseInt(text)) return {Kind::kInteger, std::to_string(*v)};
    // Returning here keeps an oversized integer from reaching the float branch, where it could be
    // rounded. 9223372036854775808, one above the largest signed 64-bit value, ends here with its
    // text as written.
    return {Kind::kOutOfRange, text};
  }
  if (yamlnode::Resolvable(n, "float") && yamlnode::IsFloatLiteral(text)) {
    // Both a failed parse and a parse that yields an infinity or not-a-number fall through to the
    // out-of-range result, so 1e400 and .inf are treated alike.
    if (const auto v = yamlnode::ParseFloat(text); v && std::isfinite(*v)) {
      // Plain digits without an exponent: 1.5e-7 becomes 0.00000015. 2.0 becomes 2, the same text
      // as the integer 2, so only the kind tells those two apart.
      return {Kind::kFloat, base::format_float_plain(*v)};
    }
    return {Kind::kOutOfRange, text};
  }
  return {Kind::kText, text};
}

// A rendering of any value in which two different values differ: texts
// quoted, the other scalars marked where their digits could be taken for an
// integer's, map keys in byte order.
void AppendYamlCanonical(yamlnode::Reader& reader, const YAML::Node& n, const Key& key, std::string& out) {
  using Kind = WhereValue::Kind;
  // The recursion has no limit of its own. It ends on self-referring or exploding aliases because
  // every child is reached through the reader, whose bounds on depth and number of values stop the
  // walk.
  switch (n.Type()) {
    case YAML::NodeType::Scalar: {
      const WhereValue v = YamlScalarWhereValue(n);
      switch (v.kind) {
        case Kind::kText:
          // The quotes separate the text '1' from the integer 1, and the text 'true' from the
          // boolean.
          out += base::quote(v.text);
          return;
        case Kind::kFloat:
          // Within a list only the text is left to carry the kind, so [1.0] is rendered as
          // [!!float 1] and differs from [1].
          out += "!!float ";
          break;
        case Kind::kOutOfRange:
          out += "!!out-of-range ";
          break;
        // Integers and booleans are written bare; neither can be confused with a text, which is
        // quoted, nor with the marked kinds.
        default:
          break;
      }
      out += v.text;
      return;
    }
    case YAML::NodeType::Sequence: {
      out += '[';
      bool first = true;
      // Item order is kept, since [1, 2] and [2, 1] are different values. The item's own key is
      // passed down so that a failure deep inside names its full path.
      reader.ForEachItem(n, key, [&](const YAML::Node& item, const Key& at) {
        if (!first) out += ", ";
        first = false;
        AppendYamlCanonical(reader, item, at, out);
      });
      out += ']';
      return;
    }
    case YAML::NodeType::Map: {
      // Entries are rendered into strings of their own first, because they can only be written to
      // out once their order is known.
      std::vector<std::pair<std::string, std::string>> entries;
      reader.ForEachEntry(n, key, [&](std::string_view name, const YAML::Node& value, const Key& at) {
        std::string rendered;
        AppendYamlCanonical(reader, value, at, rendered);
        entries.emplace_back(base::quote(name), std::move(rendered));
      });
      // Sorting makes the written order irrelevant: {b: [x], a: 0x1} and {a: 1, b: [x]} give the
      // same text. The reader refuses a key given twice, so the names alone decide the order.
      std::sort(entries.begin(), entries.end());
      out += '{';
      for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ", ";
        out.append(entries[i].first).append(": ").append(entries[i].second);
      }
      out += '}';
      return;
    }
    // Null, however spelled, is written bare and so differs from the quoted text 'null'.
    default:
      out += "null";
      return;
  }
}

// Reads one value under `where`. A scalar keeps its plain text and its kind says how to take it; a
// list or map gets its canonical rendering as text, so two of them can be compared without keeping
// the nodes.
WhereValue ReadYamlWhereValue(yamlnode::Reader& reader, const YAML::Node& n, const Key& key) {
  using Kind = WhereValue::Kind;
  switch (n.Type()) {
    case YAML::NodeType::Scalar:
      return YamlScalarWhereValue(n);
    case YAML::NodeType::Sequence:
    case YAML::NodeType::Map: {
      // Starts with an empty text because AppendYamlCanonical only appends.
      WhereValue v{n.IsMap() ? Kind::kMap : Kind::kList, {}};
      AppendYamlCanonical(reader, n, key, v.text);
      return v;
    }
    default:
      // A fixed text, so that ~, null and a missing value come out equal.
      return {Kind::kNull, "null"};
  }
}

// The records of declaration files. Unknown keys are ignored; absent and
// null keys leave a field at its zero value.
class DeclarationDecoder : public yamlnode::Decoder<DeclarationDecoder> {
 public:
  using Decoder::Decoder;
  using Decoder::Read;

  // Declaring a Read here would hide the base class's overloads for plain values and containers;
  // the using-declaration above brings them back. A new record type needs its own overload in this
  // list before a field of that type can be read.
  void Read(const YAML::Node& n, const Key& key, Declaration& out);
  void Read(const YAML::Node& n, const Key& key, ConstraintsFile& out);
  void Read(const YAML::Node& n, const Key& key, Service& out);
  void Read(const YAML::Node& n, const Key& key, Seam& out);
  void Read(const YAML::Node& n, const Key& key, Surface& out);
  void Read(const YAML::Node& n, const Key& key, Layer& out);
  void Read(const YAML::Node& n, const Key& key, Dependency& out);
  void Read(const YAML::Node& n, const Key& key, ConstraintComponent& out);
  void Read(const YAML::Node& n, const Key& key, ConstraintRule& out);
  void Read(const YAML::Node& n, const Key& key, ConstraintExemption& out);
  void Read(const YAML::Node& n, const Key& key, ComponentOwnership& out);
  // The overloads on std::optional handle null themselves, since for them an empty record and no
  // record are different results.
  void Read(const YAML::Node& n, const Key& key, std::optional<PropMatch>& out);
  void Read(const YAML::Node& n, const Key& key, std::optional<WhereMap>& out);
  void Read(const YAML::Node& n, const Key& key, RecipeInstantiation& out);
  void Read(const YAML::Node& n, const Key& key, RecipeBinding& out);
  void Read(const YAML::Node& n, const Key& key, InstanceExemption& out);
  void Read(const YAML::Node& n, const Key& key, Recipe& out);
  void Read(const YAML::Node& n, const Key& key, RecipeRole& out);
  void Read(const YAML::Node& n, const Key& key, PageFrontMatter& out);
  void Read(const YAML::Node& n, const Key& key, std::optional<PageIntent>& out);
  void Read(const YAML::Node& n, const Key& key, std::optional<PageDecl>& out);
  void Read(const YAML::Node& n, const Key& key, PageRelation& out);
  void Read(const YAML::Node& n, const Key& key, PageAnchor& out);
  void Read(const YAML::Node& n, const Key& key, PageSeam& out);
  void Read(const YAML::Node& n, const Key& key, PageLayer& out);
  void Read(const YAML::Node& n, const Key& key, Claim& out);

  // A key whose presence alone counts, whatever its value.
  static Field Present(std::string_view name, bool& target) {
    // The field carries an untyped pointer, and the lambda, which captures nothing, casts it back;
    // the target must therefore be a bool that outlives the ReadFields call. Node and key are
    // ignored, so no value under such a key can fail: a null, a list and a map all set the flag.
    return {name, &target, [](DeclarationDecoder&, const YAML::Node&, const Key&, void* t) {
              *static_cast<bool*>(t) = true;
            }};
  }
};

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, Declaration& out) {
  // Here `use_recipe` is only noted as present, whereas a constraints file reads its entries. The
  // `source` field is not filled from the YAML.
  ReadFields(n, key,
             {F("service", out.service), F("consumes", out.consumes), F("serves", out.serves),
              F("layers", out.layers), F("dependencies", out.dependencies), F("components", out.components),
              F("rules", out.rules), Present("use_recipe", out.use_recipe)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, ConstraintsFile& out) {
  // `use_recipe` must be a list of instantiations here, so a bare name such as `use_recipe:
  // layered` is an error. `path` is not touched.
  ReadFields(n, key,
             {F("components", out.components), F("rules", out.rules), F("use_recipe", out.use_recipe)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, Service& out) {
  ReadFields(n, key, {F("name", out.name), F("description", out.description)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, Seam& out) {
  ReadFields(n, key, {F("repo", out.repo), F("via", out.via)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, Surface& out) {
  ReadFields(n, key, {F("via", out.via), F("description", out.description)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, Layer& out) {
  ReadFields(n, key, {F("name", out.name), F("paths", out.paths)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, Dependency& out) {
  ReadFields(n, key,
             {F("name", out.name), F("purpose", out.purpose), F("ecosystem", out.ecosystem),
              F("safety_path", out.safety_path)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, ConstraintComponent& out) {
  // `public` is a C++ keyword, hence the member's trailing underscore; the YAML key has none.
  // `source_file` is not a key and stays empty.
  ReadFields(n, key,
             {F("name", out.name), F("service", out.service), F("match", out.match), F("kind", out.kind),
              F("name_pattern", out.name_pattern), F("where", out.where), F("owns", out.owns),
              F("ancestor", out.ancestor), F("public", out.public_), F("handles", out.handles),
              F("governed_by", out.governed_by)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, ConstraintRule& out) {
  // The one record that passes a list for unknown keys to ReadFields: a misspelt `forbidd` is
  // still no error, but its name lands in unknown_keys. A key added to the record must be added
  // here too, or it will be reported there as unknown.
  ReadFields(n, key,
             {F("id", out.id),
              F("forbid", out.forbid),
              F("forbid_reach", out.forbid_reach),
              F("to", out.to),
              F("to_name", out.to_name),
              F("allow", out.allow),
              F("only", out.only),
              F("protect", out.protect),
              F("owners", out.owners),
              F("private", out.private_),
              F("except", out.except),
              F("forbid_fact", out.forbid_fact),
              F("cap", out.cap),
              F("max_members", out.max_members),
              F("require", out.require),
              F("when_prop_contains", out.when_prop_contains),
              F("when_edge_to", out.when_edge_to),
              F("when_via", out.when_via),
              F("must_prop_contain", out.must_prop_contain),
              F("require_defines", out.require_defines),
              F("method", out.method),
              F("any_of", out.any_of),
              F("storage_stays_home", out.storage_stays_home),
              F("cap_runtime", out.cap_runtime),
              F("metric", out.metric),
              F("max", out.max),
              F("require_consumer", out.require_consumer),
              F("unique_across", out.unique_across),
              F("by", out.by),
              F("require_governed", out.require_governed),
              F("since", out.since),
              F("growth", out.growth),
              F("forbid_cycles", out.forbid_cycles),
              F("among", out.among),
              F("independent", out.independent),
              F("require_name", out.require_name),
              F("forbid_name", out.forbid_name),
              F("pattern", out.pattern),
              F("surface", out.surface),
              F("requires", out.requires_),
              F("receiver", out.receiver),
              F("require_edge", out.require_edge),
              F("direction", out.direction),
              F("protocol", out.protocol),
              F("steps", out.steps),
              F("guide", out.guide),
              F("message", out.message),
              F("exemplars", out.exemplars),
              F("owns", out.owns),
              F("via", out.via),
              F("mode", out.mode),
              F("because", out.because),
              F("exempt", out.exempt)},
             &out.unknown_keys);
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, ConstraintExemption& out) {
  // `since` is read as text, so an unquoted 2024-01-31 arrives exactly as written and its form is
  // not checked here.
  ReadFields(n, key,
             {F("witness", out.witness), F("owner", out.owner), F("because", out.because), F("since", out.since)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, ComponentOwnership& out) {
  // An entry of a rule's `owns` list, which pairs a component with a text; the `owns` of a
  // component itself is that text alone.
  ReadFields(n, key, {F("component", out.component), F("owns", out.owns)});
}

// Present, even with no keys, differs from absent.
void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, std::optional<PropMatch>& out) {
  if (n.IsNull()) {
    out.reset();
    return;
  }
  // Filled apart from out and moved in at the end, so a failure midway leaves out unchanged.
  // {prop: tier} gives a match whose value is the empty text.
  PropMatch match;
  ReadFields(n, key, {F("prop", match.prop), F("value", match.value)});
  out = std::move(match);
}

// Present, even empty, differs from absent; each value keeps what the YAML
// reader made of it.
void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, std::optional<WhereMap>& out) {
  if (n.IsNull()) {
    out.reset();
    return;
  }
  // Stays empty for `where: {}`, and out then holds an empty map rather than nothing.
  WhereMap where;
  reader().ForEachEntry(n, key, [&](std::string_view name, const YAML::Node& value, const Key& at) {
    where.insert_or_assign(std::string(name), ReadYamlWhereValue(reader(), value, at));
  });
  out = std::move(where);
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, RecipeInstantiation& out) {
  // `bind` maps role names to selectors. A role written with no value still gets an entry, with
  // all its fields at zero.
  ReadFields(n, key,
             {F("recipe", out.recipe), F("as", out.as), F("bind", out.bind), F("mode", out.mode),
              F("exempt", out.exempt)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, RecipeBinding& out) {
  // The same selector keys as a component but no `name`, because the role name is the key this
  // binding sits under.
  ReadFields(n, key,
             {F("service", out.service), F("match", out.match), F("kind", out.kind),
              F("name_pattern", out.name_pattern), F("where", out.where), F("owns", out.owns),
              F("ancestor", out.ancestor), F("public", out.public_), F("handles", out.handles),
              F("governed_by", out.governed_by)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, InstanceExemption& out) {
  // Carries a `rule` key that the exemptions inside a rule lack: those sit under the rule they
  // belong to, these under an instantiation.
  ReadFields(n, key,
             {F("rule", out.rule), F("witness", out.witness), F("owner", out.owner), F("because", out.because),
              F("since", out.since)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, Recipe& out) {
  // The key `recipe` fills the member called name. `use_recipe` is recorded by presence only, so
  // its contents are never decoded.
  ReadFields(n, key,
             {F("recipe", out.name), F("roles", out.roles), F("rules", out.rules),
              Present("use_recipe", out.use_recipe)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, RecipeRole& out) {
  // Differs from a binding in having `name` and `optional`, and in not reading `service`, `owns`
  // or `ancestor`, which are ignored if written.
  ReadFields(n, key,
             {F("name", out.name), F("optional", out.optional), F("match", out.match), F("kind", out.kind),
              F("name_pattern", out.name_pattern), F("where", out.where), F("public", out.public_),
              F("handles", out.handles), F("governed_by", out.governed_by)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, PageFrontMatter& out) {
  ReadFields(n, key, {F("tarvo_intent", out.tarvo_intent)});
}

// Absent or null: the page has no block; a map, even an empty one, is one.
void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, std::optional<PageIntent>& out) {
  if (n.IsNull()) {
    out.reset();
    return;
  }
  PageIntent intent;
  // `components`, `rules` and `use_recipe` only set flags on a page, so a malformed value under
  // them raises nothing.
  ReadFields(n, key,
             {F("page", intent.page), F("consumes", intent.consumes), F("layers", intent.layers),
              F("claims", intent.claims), Present("components", intent.components),
              Present("rules", intent.rules), Present("use_recipe", intent.use_recipe)});
  out = std::move(intent);
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, std::optional<PageDecl>& out) {
  if (n.IsNull()) {
    out.reset();
    return;
  }
  // The same pattern as the page block around it: `page: {}` yields a record with zero fields,
  // while null yields none.
  PageDecl page;
  ReadFields(n, key,
             {F("type", page.type), F("status", page.status), F("scope", page.scope), F("affects", page.affects),
              F("origin", page.origin), F("relations", page.relations), F("anchors", page.anchors)});
  out = std::move(page);
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, PageRelation& out) {
  ReadFields(n, key, {F("rel", out.rel), F("to", out.to)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, PageAnchor& out) {
  ReadFields(n, key, {F("repo", out.repo), F("path", out.path)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, PageSeam& out) {
  ReadFields(n, key, {F("repo", out.repo), F("target", out.target), F("via", out.via)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, PageLayer& out) {
  ReadFields(n, key, {F("repo", out.repo), F("order", out.order)});
}

void DeclarationDecoder::Read(const YAML::Node& n, const Key& key, Claim& out) {
  ReadFields(n, key,
             {F("metric", out.metric), F("repo", out.repo), F("kind", out.kind), F("file_prefix", out.file_prefix),
              F("name_prefix", out.name_prefix), F("value", out.value), F("consumer", out.consumer),
              F("provider", out.provider), F("via", out.via)});
}

// Shared by the public decoders: the type of Record selects the Read overload for the root. The
// lambda fills the local record during Decode, and a failure raised anywhere in the walk comes
// back as the status, with the partly filled record dropped. An empty document gives a record of
// zero values.
template <class Record>
base::Result<Record> DecodeYamlDocument(std::string_view yaml) {
  Record record;
  auto st = yamlnode::Decode(yaml, [&record](yamlnode::Reader& reader, const YAML::Node& root) {
    DeclarationDecoder(reader).Read(root, Key(), record);
  });
  if (!st) return st.error();
  return record;
}

}  // namespace

// DeclarationDecoder is local to this file, so this function is how other code reads a declaration
// with a Reader it already holds.
void ReadDeclaration(yamlnode::Reader& reader, const YAML::Node& n, const yamlnode::Key& key, Declaration& out) {
  DeclarationDecoder(reader).Read(n, key, out);
}

base::Result<Declaration> DecodeDeclaration(std::string_view yaml) { return DecodeYamlDocument<Declaration>(yaml); }

base::Result<ConstraintsFile> DecodeConstraintsFile(std::string_view yaml) {
  return DecodeYamlDocument<ConstraintsFile>(yaml);
}

base::Result<Recipe> DecodeRecipe(std::string_view yaml) { return DecodeYamlDocument<Recipe>(yaml); }

// Decodes the front matter as a document of its own and returns just the block. A page without the
// block is a success holding nullopt, not an error.
base::Result<std::optional<PageIntent>> DecodePageFrontMatter(std::string_view yaml, int first_line) {
  // Leading line feeds shift the reader's marks, so its messages count the
  // page's lines rather than the front matter's.
  std::string shifted(first_line > 1 ? static_cast<size_t>(first_line - 1) : 0, '\n');
  shifted += yaml;
  auto front = DecodeYamlDocument<PageFrontMatter>(shifted);
  if (!front.ok()) return front.error();
  // Moves the optional out of the local result; it may be empty, and the caller has to tell that
  // apart from an error.
  return std::move(front->tarvo_intent);
}

}  // namespace tarvo::intent
