/*
 * Reads and edits the properties and relations held on a fact, reads metrics from an insight, and
 * derives the id that names a fact. The typed property getters go through one nullable lookup and
 * fall back to a neutral value when the key is absent or holds another type, so callers need no
 * checks of their own. Edits go through mut(), reads through get(), which may be null. An id is a
 * hash of repo, kind, name and file, so changing one of these on a fact changes its identity,
 * while its line, properties and relations play no part.
 */
#include "internal/facts/fact.h"

#include <cmath>
#include <limits>
#include <new>

#include <openssl/evp.h>

namespace tarvo::facts {

namespace {

// The getters below return references, so what they give for a missing value has to outlive the
// call.
const Value kNull;
const Str kEmpty;
const RelationList kNoRelations;

}  // namespace

// The pointer leads into the fact's own map, so use it before the properties are next changed.
const Value* Fact::Prop(std::string_view key) const {
  const ValueMap* m = props.get();
  return m ? m->find(key) : nullptr;
}

const Value& Fact::PropAny(std::string_view key) const {
  const Value* v = Prop(key);
  return v ? *v : kNull;
}

const Str& Fact::PropString(std::string_view key) const {
  const Value* v = Prop(key);
  const Str* s = v ? v->as_string() : nullptr;
  return s ? *s : kEmpty;
}

bool Fact::PropBool(std::string_view key) const {
  const Value* v = Prop(key);
  const bool* b = v ? v->as_bool() : nullptr;
  return b && *b;
}

void Fact::SetProp(std::string_view key, Value value) { props.mut().set(key, std::move(value)); }

// Looks through the read-only side first, so that deleting an absent key never calls mut().
void Fact::DelProp(std::string_view key) {
  const ValueMap* m = props.get();
  if (m && m->contains(key)) props.mut().erase(key);
}

size_t Fact::PropCount() const {
  const ValueMap* m = props.get();
  return m ? m->size() : 0;
}

// Reserves one entry more than it copies, leaving room for a property the caller adds.
ValueMap Fact::CloneProps() const {
  ValueMap out;
  if (const ValueMap* m = props.get()) {
    out.reserve(m->size() + 1);
    for (const auto& [k, v] : *m) out.set(k, v);
  }
  return out;
}

bool Fact::HasRelation(std::string_view kind, std::string_view target) const {
  for (const Relation& r : Rels()) {
    if (r.kind == kind && r.target == target) return true;
  }
  return false;
}

const RelationList& Fact::Rels() const {
  const RelationList* l = relations.get();
  return l ? *l : kNoRelations;
}

void Fact::AddRelation(Str kind, Str target) {
  relations.mut().push_back(Relation{std::move(kind), std::move(target)});
}

std::string Fact::Identity() const { return FactID(repo, kind, name, file); }

Evidence Fact::EvidenceHere(std::string_view detail) const {
  Evidence ev;
  ev.file = file;
  ev.symbol = name;
  ev.detail = detail;
  ev.line = line;
  ev.end_line = end_line;
  ev.column = column;
  ev.end_column = end_column;
  return ev;
}

int64_t Insight::MetricInt(std::string_view key) const {
  const Value* v = metrics.find(key);
  if (!v) return 0;
  if (const int64_t* i = v->as_int()) return *i;
  if (const double* f = v->as_float()) {
    // Out-of-range floats saturate instead of overflowing the conversion.
    if (std::isnan(*f)) return 0;
    // The upper bound is 2^63, one past the largest int64_t, hence >=; the lower bound -2^63 is
    // itself a valid int64_t, hence <. So 1e19 gives the maximum and 2.9 gives 2. NaN fails both
    // comparisons and would reach the cast, which is why it is tested first.
    if (*f >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (*f < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(*f);
  }
  return 0;
}

double Insight::MetricFloat(std::string_view key) const {
  const Value* v = metrics.find(key);
  if (!v) return 0;
  if (const int64_t* i = v->as_int()) return static_cast<double>(*i);
  if (const double* f = v->as_float()) return *f;
  return 0;
}

// A generic list keeps its strings and drops the rest: "a", 3, "b" gives "a", "b". An empty result
// therefore differs from nullopt, which means no such metric or one that is not a list.
std::optional<std::vector<Str>> Insight::MetricStrings(std::string_view key) const {
  const Value* v = metrics.find(key);
  if (!v) return std::nullopt;
  if (const base::StringList* l = v->as_string_list()) return *l;
  if (const ValueList* l = v->as_list()) {
    std::vector<Str> out;
    for (const Value& e : *l) {
      if (const Str* s = e.as_string()) out.push_back(*s);
    }
    return out;
  }
  return std::nullopt;
}

std::optional<base::StringMap> Insight::MetricStringMap(std::string_view key) const {
  const Value* v = metrics.find(key);
  if (!v) return std::nullopt;
  if (const base::StringMap* m = v->as_string_map()) return *m;
  if (const ValueMap* m = v->as_map()) {
    base::StringMap out;
    for (const auto& [k, e] : *m) {
      if (const Str* s = e.as_string()) out.set(k, *s);
    }
    return out;
  }
  return std::nullopt;
}

namespace {

// SHA-256 through one digest object per thread and an algorithm fetched once:
// the writers compute an id for every fact and every relation target, and
// looking the algorithm up on each call would cost more than hashing.
class IdHasher {
 public:
  IdHasher() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) throw std::bad_alloc();
  }
  ~IdHasher() { EVP_MD_CTX_free(ctx_); }
  // The object owns its context, and a copy would free it a second time.
  IdHasher(const IdHasher&) = delete;
  IdHasher& operator=(const IdHasher&) = delete;

  // Initialising again on each call lets one context serve many digests. Any failure, a failed
  // fetch included, surfaces as bad_alloc.
  void Digest(std::string_view input, unsigned char out[EVP_MAX_MD_SIZE]) {
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned int n = 0;
    if (!sha256 || EVP_DigestInit_ex(ctx_, sha256, nullptr) != 1 ||
        EVP_DigestUpdate(ctx_, input.data(), input.size()) != 1 ||
        EVP_DigestFinal_ex(ctx_, out, &n) != 1) {
      throw std::bad_alloc();
    }
  }

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace

// Writes 32 characters and no terminator.
void FactIDInto(char out[kFactIDLen], std::string_view repo, std::string_view kind, std::string_view name,
                std::string_view file) {
  // The four fields are joined in a per-thread buffer and hashed in one
  // piece, which is cheaper than four updates.
  thread_local IdHasher hasher;
  thread_local std::string input;
  input.clear();
  // The zero bytes keep field boundaries in the hash: "ab" then "c" would otherwise read the same
  // as "a" then "bc".
  input.append(repo).push_back('\0');
  input.append(kind).push_back('\0');
  input.append(name).push_back('\0');
  input.append(file);
  unsigned char digest[EVP_MAX_MD_SIZE];
  hasher.Digest(input, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  // Only the first 16 of the 32 digest bytes are used, two hex digits each, high half first: 0xAF
  // becomes "af".
  for (int i = 0; i < 16; i++) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 0xF];
  }
}

std::string FactID(std::string_view repo, std::string_view kind, std::string_view name,
                   std::string_view file) {
  std::string id(32, '\0');
  FactIDInto(id.data(), repo, kind, name, file);
  return id;
}

std::string FactID(const FactKey& key) { return FactID(key.repo, key.kind, key.name, key.file); }

// Compares the same four fields that the id hashes, without computing one.
bool SameIdentity(const Fact& a, const Fact& b) {
  return a.repo == b.repo && a.kind == b.kind && a.name == b.name && a.file == b.file;
}

// "a.b.c" gives "c", and a name ending in a dot gives an empty view. The result points into the
// caller's text.
std::string_view ShortName(std::string_view name) {
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// An empty string from rename means keep the entry. The list is copied at the first replacement
// only, so a fact with nothing to rename is not written to. Since list points into the fact's
// properties, rename must not change them, and SetProp waits until the loop is over.
void RenameInStringList(Fact& f, std::string_view key, const std::function<std::string(std::string_view)>& rename) {
  const base::Value* v = f.Prop(key);
  const base::StringList* list = v != nullptr ? v->as_string_list() : nullptr;
  if (list == nullptr) return;
  base::StringList out;
  bool changed = false;
  for (size_t i = 0; i < list->size(); ++i) {
    std::string to = rename((*list)[i].view());
    if (to.empty()) continue;
    if (!changed) {
      out = *list;
      changed = true;
    }
    out[i] = Str(std::move(to));
  }
  if (changed) f.SetProp(key, base::Value(std::move(out)));
}

}  // namespace tarvo::facts
