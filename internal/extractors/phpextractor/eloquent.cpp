// Eloquent models: the table and relationship marks the file walk leaves on
// symbols, the model test over the class index, and the storage and
// association facts of the models.
#include <algorithm>
#include <string>
#include <vector>

#include "internal/extractors/phpextractor/hooks.h"
#include "internal/extractors/phpextractor/passes.h"
#include "internal/extractors/phpextractor/php_ast.h"
#include "internal/parallel/map_files.h"

namespace tarvo::phpextractor {

namespace {

// The facts a worker tests at least, when a pass looks for the few facts
// it reads.
constexpr size_t kEloquentChunk = 4096;

// The name must be fully qualified; one leading backslash is dropped, so
// "\Illuminate\Database\Eloquent\Model" matches as well. A short name such as "Model" does not.
bool phpEloquentBase(std::string_view name) {
  if (name.starts_with('\\')) name.remove_prefix(1);
  return name == "Illuminate\\Database\\Eloquent\\Model" || name == "Illuminate\\Database\\Eloquent\\Relations\\Pivot" ||
         name == "Illuminate\\Database\\Eloquent\\Relations\\MorphPivot" ||
         name == "Illuminate\\Foundation\\Auth\\User" || name == "Illuminate\\Notifications\\DatabaseNotification";
}

bool phpRelationshipMethod(std::string_view m) {
  static constexpr std::string_view kMethods[] = {"hasOne",         "hasMany",        "belongsTo", "belongsToMany",
                                                  "hasOneThrough",  "hasManyThrough", "morphOne",  "morphMany",
                                                  "morphToMany",    "morphedByMany"};
  return std::find(std::begin(kMethods), std::end(kMethods), m) != std::end(kMethods);
}

}  // namespace

// Reachability over the parent graph: any order of the search gives the
// same answer, so an explicit stack replaces the recursion.
bool classIndex::extendsEloquent(std::string_view cls, HashSet& visited) const {
  // The caller's set must start without cls in it, since a class already visited is skipped and
  // the answer would be false.
  std::vector<std::string> stack{std::string(cls)};
  while (!stack.empty()) {
    const std::string c = std::move(stack.back());
    stack.pop_back();
    // Marking a class when it is popped ends the search on cyclic input, such as A extending B and
    // B extending A.
    if (!visited.insert(c).second) continue;
    const auto it = parents.find(c);
    if (it == parents.end()) continue;
    for (const std::string& p : it->second) {
      // Parents are compared as the index stores them, before resolve is tried, so a framework
      // base need not be a class the index can resolve.
      if (phpEloquentBase(p)) return true;
    }
    for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) {
      if (std::string r = resolve(c, *p); !r.empty() && !visited.contains(r)) stack.push_back(std::move(r));
    }
  }
  return false;
}

// Marks the class symbol with the table name found in the property element. The class fact must
// already be in w.facts when this runs; otherwise nothing is recorded.
void recordEloquentTable(phpWalker& w, TSNode element) {
  if (w.classStack.empty()) return;
  const std::string& cls = w.innermostClass();
  facts::Fact* owner = nullptr;
  // Searching from the end finds the enclosing class soon, and if a name was declared twice, the
  // latest fact gets the mark.
  for (auto it = w.facts.rbegin(); it != w.facts.rend(); ++it) {
    if (it->kind.view() == "symbol" && it->name.view() == cls) {
      owner = &*it;
      break;
    }
  }
  if (owner == nullptr) return;
  // The initial value is the element's "default_value" child.
  for (const TSNode c : phpNamedChildren(element)) {
    std::string table = stringLiteral(c, w.src);
    // Children that yield no string are passed over, and the first non-empty string wins. If none
    // does, the prop stays unset and the table name is derived or inherited later.
    if (table.empty()) continue;
    owner->SetProp("eloquent_table", base::Str(table));
    return;
  }
}

void recordEloquentTableAttribute(phpWalker& w, TSNode declaration, facts::Fact& cls) {
  const TSNode attribute = phpFindAttribute(declaration, w.src, "Table");
  if (ts_node_is_null(attribute)) return;
  // Only Laravel's own attribute: Doctrine's #[ORM\Table] names no model.
  const std::string name = w.className(w.text(phpFirstChildOf(attribute, phpK().nameOrQual)));
  if (!name.starts_with("Illuminate\\")) return;
  const TSNode params = phpField(attribute, phpF().parameters);
  // A first positional string is preferred; only when it is missing does the loop look for a named
  // argument, as in #[Table(name: 'orders')].
  std::string table = positionalString(params, 0, w.src);
  for (const TSNode c : phpChildren(params)) {
    if (!table.empty()) break;
    if (phpK().argument.Has(c) && phpText(phpField(c, phpF().name), w.src) == "name") {
      table = stringLiteral(argValue(c), w.src);
    }
  }
  if (!table.empty()) cls.SetProp("eloquent_table", base::Str(table));
}

// Leaves the relationship method's name and its target class on the enclosing method's fact, for
// eloquentFacts to read later. The owner is an index into w.facts, and a negative one means there
// is no enclosing symbol.
void recordEloquentRelation(phpWalker& w, TSNode call, std::ptrdiff_t owner, std::string_view method) {
  if (!phpRelationshipMethod(method) || owner < 0 || w.classStack.empty()) return;
  // The receiver must be exactly $this, so a call further along a chain or on another object
  // leaves no mark.
  if (w.text(phpField(call, phpF().object)) != "$this") return;
  facts::Fact& f = w.facts[static_cast<size_t>(owner)];
  // The first relationship call that yields a target wins; later ones in the same method change
  // nothing.
  if (f.PropString("symbol_kind").view() != "method" || !f.PropString("eloquent_relation").empty()) return;
  const TSNode arg = positionalArg(phpField(call, phpF().arguments), 0);
  if (ts_node_is_null(arg)) return;
  std::string target;
  if (phpK().class_constant_access_expression.Has(arg)) {
    // self::class and static::class name the enclosing class; parent::class
    // a class this walk does not know.
    const TSNode scope = phpFirstNamed(arg);
    const std::string_view written = w.text(scope);
    if (written == "parent") return;
    if (written == "self" || written == "static") {
      target = w.innermostClass();
    } else if (phpK().nameOrQual.Has(scope)) {
      target = w.className(written);
    }
  } else {
    // A target given as a string is taken as fully qualified: only leading backslashes go, and
    // neither namespace nor imports are applied.
    target = std::string(phpWithoutLeadingBackslashes(stringLiteral(arg, w.src)));
  }
  // Returning before either prop is set keeps the two together, and leaves the method open to a
  // later call whose target can be read.
  if (target.empty()) return;
  f.SetProp("eloquent_relation", base::Str(method));
  f.SetProp("eloquent_target", base::Str(target));
}

using phpClassFacts = std::unordered_map<std::string, const facts::Fact*, base::StrHash, base::StrEq>;

// Climbs from the class through its parents and returns the nearest declared table, so a
// subclass's own table hides its parent's. The result is empty when no class on the way declares
// one, and the visited set ends a cycle.
std::string classIndex::declaredTable(std::string_view cls, const phpClassFacts& classFacts) const {
  HashSet visited;
  std::string cur(cls);
  while (!cur.empty() && visited.insert(cur).second) {
    const auto self = classFacts.find(cur);
    if (self != classFacts.end()) {
      if (const base::Str& t = self->second->PropString("eloquent_table"); !t.empty()) return std::string(t.view());
    }
    std::string next;
    if (const auto it = parents.find(cur); it != parents.end()) {
      for (const std::string& p : it->second) {
        std::string r = resolve(cur, p);
        if (r.empty()) continue;
        const auto pf = classFacts.find(r);
        // Interfaces and traits sit among the parents too. classFacts holds only symbols of kind
        // "class", which rules out interfaces, and the flag rules out traits, so the climb follows
        // the superclass.
        if (pf != classFacts.end() && !pf->second->PropBool("trait")) {
          next = std::move(r);
          break;
        }
      }
    }
    cur = std::move(next);
  }
  return {};
}

// Each ASCII capital after the first character gets an underscore before it: "OrderItem" becomes
// "order_item", and a run of capitals is split letter by letter, so "APIKey" becomes "a_p_i_key".
std::string snakeCase(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) out += '_';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// Works on endings alone and expects lower case: "box" gives "boxes", "category" gives
// "categories", "day" gives "days" because a vowel precedes the y. Irregular plurals are not
// known, so "person" gives "persons".
std::string pluralize(std::string_view s) {
  if (s.empty()) return {};
  if (s.ends_with('s') || s.ends_with('x') || s.ends_with('z') || s.ends_with("sh") || s.ends_with("ch")) {
    return std::string(s) + "es";
  }
  // The length test must come first, as the character before the y is read next.
  if (s.size() >= 2 && s.ends_with('y') && std::string_view("aeiou").find(s[s.size() - 2]) == std::string_view::npos) {
    return std::string(s.substr(0, s.size() - 1)) + "ies";
  }
  return std::string(s) + "s";
}

FactVec eloquentFacts(const FactVec& facts) { return eloquentFacts(facts, newClassIndex(facts)); }

FactVec eloquentFacts(const FactVec& facts, const classIndex& idx) {
  const phpTexts& T = phpT();
  phpClassFacts classFacts;
  std::vector<const facts::Fact*> classOrder;
  // Classes and relation methods are few among the facts: they are found
  // on the workers and read in fact order.
  for (const size_t i : parallel::PositionsWhere(facts.size(), kEloquentChunk, [&](size_t i) {
         return facts[i].kind.view() == "symbol" && facts[i].PropString("symbol_kind").view() == "class";
       })) {
    const facts::Fact& f = facts[i];
    // The first fact with a given name wins, and later duplicates are neither looked up nor
    // reported. Both containers point into facts, which must stay unchanged while they are in use.
    if (classFacts.try_emplace(f.name.str(), &f).second) classOrder.push_back(&f);
  }
  const base::Str storage("storage"), association("association"), eloquent("eloquent");
  HashSet models;
  FactVec out;
  for (const facts::Fact* c : classOrder) {
    // Traits and abstract classes give no storage fact but stay in classFacts, so an abstract base
    // can still pass its table on to its subclasses.
    if (c->PropBool("trait") || c->PropBool("abstract")) continue;
    // The set is new for each class; a shared one would hold classes seen by earlier searches and
    // cut later ones short.
    HashSet visited;
    if (!idx.extendsEloquent(c->name.view(), visited)) continue;
    models.emplace(c->name.view());
    facts::Fact s;
    s.kind = storage;
    s.name = c->name;
    s.file = c->file;
    s.line = c->line;
    s.SetProp("storage_kind", base::Str("model"));
    std::string table = idx.declaredTable(c->name.view(), classFacts);
    const bool declared = !table.empty();
    // With no declared table, a model with the short name OrderItem becomes "order_item" and then
    // "order_items".
    if (!declared) table = pluralize(snakeCase(phpShortName(c->name.view())));
    s.SetProp("table", base::Str(table));
    s.SetProp("table_source", base::Str(declared ? "declared" : "derived"));
    s.SetProp(T.language, T.php);
    s.SetProp(T.framework, eloquent);
    s.AddRelation(T.declares, base::Str(declaresTarget(*c)));
    out.push_back(std::move(s));
  }
  // This loop must follow the one above, because it keeps only relations whose class is already in
  // models.
  for (const size_t i : parallel::PositionsWhere(facts.size(), kEloquentChunk, [&](size_t i) {
         return facts[i].kind.view() == "symbol" && !facts[i].PropString("eloquent_relation").empty();
       })) {
    const facts::Fact& f = facts[i];
    const base::Str& relation = f.PropString("eloquent_relation");
    const std::string_view name = f.name.view();
    const size_t cut = name.rfind("::");
    // For "N\User::posts" the cut gives the model "N\User" and the association "posts". A cut at 0
    // is the method of an anonymous class, such as "::up", which has no model name.
    if (cut == std::string_view::npos || cut == 0 || !models.contains(name.substr(0, cut))) continue;
    facts::Fact a;
    a.kind = association;
    a.name = f.name;
    a.file = f.file;
    a.line = f.line;
    a.SetProp(T.language, T.php);
    a.SetProp(T.framework, eloquent);
    a.SetProp("model", base::Str(name.substr(0, cut)));
    a.SetProp("association", base::Str(name.substr(cut + 2)));
    a.SetProp("macro", relation);
    a.SetProp("target", f.PropString("eloquent_target"));
    a.SetProp("target_source", base::Str("declared"));
    out.push_back(std::move(a));
  }
  std::stable_sort(out.begin(), out.end(), [](const facts::Fact& x, const facts::Fact& y) {
    // Kinds are in descending order, which puts "storage" before "association"; names then ascend,
    // and equal entries keep their fact order.
    if (x.kind.view() != y.kind.view()) return x.kind.view() > y.kind.view();
    return x.name.view() < y.name.view();
  });
  return out;
}

}  // namespace tarvo::phpextractor
