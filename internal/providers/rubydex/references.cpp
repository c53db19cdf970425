// Constant references: one fact per constant path as written. The segments
// of a path such as Api::V1::User are separate references of the library,
// each two columns ("::") after the one before it on the same line; only
// the rightmost becomes a fact, carrying the others as its prefixes. The
// references of one line form a group, indexed by column, so that a line
// holding thousands of references costs time in proportion to them.
#include <unordered_map>

#include "internal/providers/rubydex/collector_state.h"

namespace tarvo::rubydex {

namespace {

std::string groupKey(const Location& at) {
  std::string key = at.uri;
  key.push_back('\0');
  key += std::to_string(at.start_line);
  return key;
}

std::string joinPath(const std::vector<std::string>& prefixes, std::string_view last) {
  std::string out;
  for (const std::string& p : prefixes) {
    out += p;
    out += "::";
  }
  out += last;
  return out;
}

}  // namespace

const std::string& collector::writtenName(const constantReference& ref) {
  if (ref.resolved) return names(ref.target.id).plain;
  auto [it, fresh] = writtenNames_.try_emplace(ref.id);
  if (fresh) it->second = g_.constantReferenceName(ref.id);
  return it->second;
}

std::vector<std::string> collector::pathPrefixes(const std::vector<size_t>& group,
                                                 const std::vector<constantReference>& refs,
                                                 const std::unordered_map<int64_t, size_t>& byEnd, size_t at) {
  std::vector<std::string> prefixes;
  // Each step moves left along the line; the bound only guards against
  // locations that end before they start.
  for (size_t steps = 0; steps < group.size(); ++steps) {
    auto found = byEnd.find(refs[at].location.start_column - 2);
    if (found == byEnd.end()) break;
    at = found->second;
    prefixes.push_back(writtenName(refs[at]));
  }
  return {prefixes.rbegin(), prefixes.rend()};
}

void collector::emitReferences() {
  std::vector<constantReference> refs;
  std::vector<std::vector<size_t>> groups;
  std::vector<size_t> groupOf;
  std::unordered_map<std::string, size_t> groupAt;
  for (const cConstantReference& c : g_.constantReferences()) {
    constantReference ref;
    ref.id = c.id;
    if (!g_.constantReferenceLocation(c.id, ref.location) || !inWorkspace(ref.location.uri)) continue;
    if (excluded(ref.location.uri)) {
      count(skipCause::referenceIgnored);
      continue;
    }
    if (!g_.constantReferenceDocument(c.id, ref.doc)) ref.doc = 0;
    ref.resolved = g_.resolvedConstantReference(c.id, ref.target);
    auto [it, fresh] = groupAt.try_emplace(groupKey(ref.location), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(refs.size());
    groupOf.push_back(it->second);
    refs.push_back(std::move(ref));
  }

  // Per group: the references by start column, and, among those that end
  // on the group's line, the last one by end column.
  std::vector<std::unordered_map<int64_t, size_t>> byEnd(groups.size());
  for (size_t gi = 0; gi < groups.size(); ++gi) {
    std::unordered_map<int64_t, size_t> starts;
    for (size_t i : groups[gi]) {
      const Location& at = refs[i].location;
      starts.emplace(at.start_column, i);
      if (at.end_line == at.start_line) byEnd[gi][at.end_column] = i;
    }
    for (size_t i : groups[gi]) {
      auto next = starts.find(refs[i].location.end_column + 2);
      refs[i].inner = next != starts.end() && next->second != i;
    }
  }

  for (size_t i = 0; i < refs.size(); ++i) {
    if (refs[i].inner) continue;
    emitReference(refs[i], pathPrefixes(groups[groupOf[i]], refs, byEnd[groupOf[i]], i));
  }
}

void collector::emitReference(const constantReference& ref, std::vector<std::string> prefixes) {
  std::string source;
  if (ref.doc != 0) source = enclosingName(ref.doc, ref.location);
  if (source.empty()) source = relative(ref.location.uri);
  const std::string written = joinPath(prefixes, writtenName(ref));

  if (!ref.resolved) {
    count(skipCause::unresolved);
    missFact("rubydex-ref: " + source + " -> " + written, ref.location, "unresolved", std::move(prefixes));
    return;
  }
  const declarationNames& target = names(ref.target.id);
  if (singleton(target.name)) return;
  if (ref.target.kind == kDeclarationConstantAlias) {
    count(skipCause::aliasReference);
    missFact("rubydex-ref: " + source + " -> " + written, ref.location, "alias", std::move(prefixes));
    return;
  }
  facts::ValueMap props{{facts::Str("declared_in_workspace"), facts::Value(declaredInWorkspace(ref.target.id))}};
  if (!prefixes.empty()) {
    props.set("path_prefixes", facts::Value(base::StringList(prefixes.begin(), prefixes.end())));
  }
  const declarationSites& where = sites(ref.target.id);
  if (!where.located) {
    count(skipCause::noDefinition);
    props.set("resolution_cause", facts::Value("no_definition"));
  } else if (where.files.size() == 1) {
    props.set("target_file", facts::Value(where.files.front()));
  }
  fact("rubydex-ref: " + source + " -> " + target.plain, ref.location, "resolved", std::move(props), "depends_on",
       target.plain);
}

}  // namespace tarvo::rubydex
