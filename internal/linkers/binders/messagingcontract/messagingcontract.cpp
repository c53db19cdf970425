/*
 * Links messaging calls in code to AsyncAPI declarations in two passes over the store. The read
 * pass collects the declarations, groups equal ones under one representative, then tests each call
 * site against the representatives of its operation. Its results are kept under identity strings
 * and as indexes into the contract list, not as references to facts. The write pass builds the
 * same identity strings again from each fact and looks its marks up, so no prop that goes into an
 * identity may be among those the binder writes.
 */
#include "internal/linkers/binders/messagingcontract/messagingcontract.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/base/json_writer.h"
#include "internal/base/log.h"
#include "internal/base/utf8.h"
#include "internal/facts/store.h"
#include "internal/facts/vocab.h"

namespace tarvo::binders::messagingcontract {

namespace {

using base::Str;

// The marks this binder writes; together with `spec_file` they stay out of
// a declaration's content, so a copy of one operation in another document,
// bound or not, compares equal to its original.
constexpr std::array<std::string_view, 11> kMcNotContent = {
    "spec_file",
    "messaging_duplicate_of",
    "messaging_contract_file",
    "messaging_canonical_file",
    "messaging_contract_bound",
    "messaging_implemented_by",
    "messaging_contract_status",
    "messaging_implementation_count",
    "messaging_contract_operation_id",
    "messaging_implementation_status",
    "messaging_contract_candidate_count",
};

// One entry per declaration fact, in store order. Other tables refer to an entry by its index, so
// the list must not be reordered once it is filled.
struct McContractRef {
  std::string identity;
  std::string operation_id;
  std::string file;
  std::string protocol;
  std::string content;
};

// `contract` means something only while `bound` is true, since its default 0 is also a valid
// index.
struct McCodeRecord {
  std::string status;
  int64_t candidates = 0;
  bool bound = false;
  size_t contract = 0;  // index into the contract list when bound
};

// `keys` gives the implementation count and `symbols` the names to report. A call site without a
// code symbol adds to `keys` alone, so the count can exceed the number of names.
struct McImplementers {
  std::unordered_set<std::string> keys;  // "symbol:<name>" or "call:<code identity>"
  std::set<std::string> symbols;         // sorted ascending
};

// The NUL before each part keeps the joins apart: without it the parts "ab" and "c" would give the
// same key as "a" and "bc".
void mcAppendPart(std::string& out, std::string_view part) {
  out.push_back('\0');
  out.append(part);
}

std::string mcOperationKey(const facts::Fact& f) {
  std::string key = f.repo.str();
  mcAppendPart(key, f.name.view());
  mcAppendPart(key, f.PropString("messaging_operation").view());
  return key;
}

// Declarations that agree on repository, topic, direction, file and operationId share one
// identity, and so one entry in the tables keyed by it.
std::string mcContractIdentity(const facts::Fact& f) {
  std::string key = mcOperationKey(f);
  mcAppendPart(key, f.file.view());
  mcAppendPart(key, f.PropString("operationId").view());
  return key;
}

// The line and the symbol separate several calls to one topic within the same file.
std::string mcCodeIdentity(const facts::Fact& f) {
  std::string key = mcOperationKey(f);
  mcAppendPart(key, f.file.view());
  mcAppendPart(key, std::to_string(f.line));
  mcAppendPart(key, f.PropString("code_symbol").view());
  return key;
}

bool mcIsTopicOperation(const facts::Fact& f) {
  return f.kind == "storage" && f.PropString("storage_kind") == "topic" &&
         !f.PropString("messaging_operation").empty();
}

// The files without repeats, ascending.
base::StringList mcDedupSorted(std::vector<std::string> files) {
  // `std::unique` drops only neighbouring repeats, so the sort has to come first.
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  base::StringList out;
  out.reserve(files.size());
  for (std::string& f : files) out.emplace_back(std::move(f));
  return out;
}

}  // namespace

bool isCodeOperation(const facts::Fact& f) {
  return mcIsTopicOperation(f) && facts::IsMessagingCodeSource(f.PropString("source").view());
}

bool isContractOperation(const facts::Fact& f) {
  return mcIsTopicOperation(f) && f.PropString("source") == "asyncapi";
}

// Two declarations have equal content exactly when these strings are equal. A fact without props
// gives "{}".
std::string contractContentKey(const facts::Fact& f) {
  std::string out;
  base::JsonWriter w(out);
  w.begin_object();
  if (const facts::Props& props = f.props; !props.absent()) {
    // A SortedMap: its members are already in ascending key order.
    for (const auto& [key, value] : *props) {
      // A new mark of this binder must join the excluded list. After a first run a copy carries
      // `messaging_canonical_file` and its original does not, so if that key counted, the next run
      // would take the two for different declarations.
      if (std::find(kMcNotContent.begin(), kMcNotContent.end(), key.view()) != kMcNotContent.end()) {
        continue;
      }
      w.key(key.view());
      w.value(value);
    }
  }
  w.end_object();
  return out;
}

bool messagingProtocolsCompatible(std::string_view call_site, std::string_view contract) {
  // Trimming comes before the emptiness test, so a protocol of blanks alone counts as not given
  // and matches anything.
  call_site = base::trim_space(call_site);
  contract = base::trim_space(contract);
  if (call_site.empty() || contract.empty()) return true;
  return facts::MessagingProtocolFamily(call_site) == facts::MessagingProtocolFamily(contract);
}

base::Status Binder::Bind(const base::Context&, facts::Store& store) {
  std::vector<McContractRef> contracts;
  // Operation key -> indexes of its representatives, in order of first
  // appearance of their (protocol, content) pair.
  std::unordered_map<std::string, std::vector<size_t>> representatives;
  std::unordered_map<std::string, size_t> canonical;  // contract identity -> representative
  std::unordered_map<std::string, std::vector<std::string>> conflicting;  // identity -> files
  std::unordered_map<std::string, McCodeRecord> code;
  std::unordered_map<size_t, McImplementers> implementers;  // by representative index
  {
    // A view of the store's list, read before the write pass edits it.
    const facts::FactList all = store.FactsRef();
    std::unordered_map<std::string, std::vector<size_t>> by_operation;
    std::vector<std::string> operation_order;
    for (const facts::Fact& f : all) {
      if (!isContractOperation(f)) continue;
      std::string op = mcOperationKey(f);
      auto [it, fresh] = by_operation.try_emplace(op);
      if (fresh) operation_order.push_back(op);
      // Taken before the push, the size is the index the new contract is about to get.
      it->second.push_back(contracts.size());
      contracts.push_back({mcContractIdentity(f), f.PropString("operationId").str(), f.file.str(),
                           f.PropString("messaging").str(), contractContentKey(f)});
    }
    for (const std::string& op : operation_order) {
      const std::vector<size_t>& members = by_operation[op];
      // Each member's group: the index of its pair's first contract.
      std::vector<size_t> group(members.size());
      std::vector<size_t>& reps = representatives[op];
      for (size_t i = 0; i < members.size(); i++) {
        const McContractRef& c = contracts[members[i]];
        size_t rep = members[i];
        // Looks for an earlier contract with the same protocol and content; if there is none, the
        // member becomes a representative itself. For contents X, Y, X at indexes 0, 1, 2, `reps`
        // ends as 0, 1 and `group` as 0, 1, 0.
        for (const size_t r : reps) {
          if (contracts[r].protocol == c.protocol && contracts[r].content == c.content) {
            rep = r;
            break;
          }
        }
        if (rep == members[i]) reps.push_back(rep);
        group[i] = rep;
        canonical[c.identity] = rep;
      }
      // With a single representative all declarations agree, so no entry goes into `conflicting`.
      if (reps.size() < 2) continue;
      // The files of the other pairs, once per pair rather than once per
      // contract: many copies of one declaration share one list.
      std::unordered_map<size_t, std::vector<std::string>> others;
      // In the X, Y, X example, the list for 0 holds the file of contract 1, and the list for 1
      // holds the files of contracts 0 and 2.
      for (const size_t r : reps) {
        std::vector<std::string>& files = others[r];
        for (size_t j = 0; j < members.size(); j++) {
          if (group[j] != r) files.push_back(contracts[members[j]].file);
        }
      }
      for (size_t i = 0; i < members.size(); i++) {
        const std::vector<std::string>& files = others[group[i]];
        std::vector<std::string>& into = conflicting[contracts[members[i]].identity];
        // Appends rather than assigns, because members with the same identity share this list.
        // Repeats that arise here are removed when the prop is written.
        into.insert(into.end(), files.begin(), files.end());
      }
    }

    for (const facts::Fact& f : all) {
      if (!isCodeOperation(f)) continue;
      McCodeRecord rec;
      const size_t* only = nullptr;
      if (const auto reps = representatives.find(mcOperationKey(f)); reps == representatives.end()) {
        rec.status = "undeclared";
      } else {
        const std::string_view protocol = f.PropString("messaging").view();
        // Only representatives are tried, so identical copies of a declaration count as one
        // candidate and do not make a call site ambiguous. `only` points into this vector, which
        // is not changed after the grouping.
        for (const size_t& r : reps->second) {
          if (!messagingProtocolsCompatible(protocol, contracts[r].protocol)) continue;
          rec.candidates++;
          only = &r;
        }
        rec.status = rec.candidates == 0 ? "protocol_mismatch" : rec.candidates == 1 ? "bound" : "ambiguous";
      }
      std::string identity = mcCodeIdentity(f);
      // Exactly one candidate binds. With several, no declaration is credited with the call site.
      if (rec.candidates == 1) {
        rec.bound = true;
        rec.contract = *only;
        McImplementers& impl = implementers[*only];
        const Str& symbol = f.PropString("code_symbol");
        if (symbol.empty()) {
          // Without a symbol the call's own identity is the key, so each such site counts
          // separately, while sites that share a symbol collapse into one key.
          impl.keys.insert("call:" + identity);
        } else {
          impl.keys.insert("symbol:" + symbol.str());
          impl.symbols.insert(symbol.str());
        }
      }
      code[std::move(identity)] = std::move(rec);
    }
  }
  // The write pass edits only call sites and declarations, so with neither present it would have
  // nothing to do.
  if (contracts.empty() && code.empty()) return {};

  static const Str kImplementedBy("implemented_by");
  int64_t bound = 0;
  store.UpdateWhere([&](facts::Fact& f) {
    // A topic operation is recognised by its props, so a fact without them can be passed over at
    // once.
    if (f.kind != "storage" || f.PropCount() == 0) return;
    if (isCodeOperation(f)) {
      // These three are written only for a bound site, so marks of an earlier run must go first.
      // Status and candidate count need no clearing, as they are overwritten below.
      f.DelProp("messaging_contract_bound");
      f.DelProp("messaging_contract_operation_id");
      f.DelProp("messaging_contract_file");
      const auto rec = code.find(mcCodeIdentity(f));
      if (rec == code.end()) return;
      f.SetProp("messaging_contract_status", rec->second.status);
      f.SetProp("messaging_contract_candidate_count", rec->second.candidates);
      if (!rec->second.bound) return;
      const McContractRef& c = contracts[rec->second.contract];
      f.SetProp("messaging_contract_bound", true);
      if (!c.operation_id.empty()) f.SetProp("messaging_contract_operation_id", c.operation_id);
      f.SetProp("messaging_contract_file", c.file);
      bound++;
      return;
    }
    if (!isContractOperation(f)) return;
    for (const char* key : {"messaging_implementation_count", "messaging_implemented_by",
                            "messaging_implementation_status", "messaging_duplicate_of",
                            "messaging_canonical_file"}) {
      f.DelProp(key);
    }
    const facts::RelationList& rels = f.Rels();
    // The mutable list is requested only if there is something to remove; facts without this
    // relation keep their list untouched.
    if (std::any_of(rels.begin(), rels.end(), [&](const facts::Relation& r) { return r.kind == kImplementedBy; })) {
      facts::RelationList& own = f.relations.mut();
      // Removes every old `implemented_by` relation and keeps the others in order. Without this, a
      // symbol that no longer implements the operation would stay listed.
      std::erase_if(own, [&](const facts::Relation& r) { return r.kind == kImplementedBy; });
    }
    const std::string identity = mcContractIdentity(f);
    if (const auto files = conflicting.find(identity); files != conflicting.end() && !files->second.empty()) {
      f.SetProp("messaging_duplicate_of", mcDedupSorted(files->second));
    }
    const auto canon = canonical.find(identity);
    if (canon == canonical.end()) return;
    const McContractRef& rep = contracts[canon->second];
    // The representative gets no canonical file; only its copies point to it.
    if (rep.identity != identity) f.SetProp("messaging_canonical_file", rep.file);
    const auto impl = implementers.find(canon->second);
    // Looked up through the representative, so a copy reports the same implementers as its
    // original.
    const int64_t count = impl == implementers.end() ? 0 : static_cast<int64_t>(impl->second.keys.size());
    f.SetProp("messaging_implementation_count", count);
    if (count == 0) {
      f.SetProp("messaging_implementation_status", "unimplemented");
      return;
    }
    f.SetProp("messaging_implementation_status", "implemented");
    base::StringList symbols(impl->second.symbols.begin(), impl->second.symbols.end());
    // The relations are added before the list is moved into the prop below. Both follow the
    // ascending order of the symbol set, which keeps the output the same from run to run.
    for (const Str& s : symbols) f.AddRelation(kImplementedBy, s);
    f.SetProp("messaging_implemented_by", std::move(symbols));
  });
  if (bound > 0) {
    base::logf("[binder:messaging-contract] bound {} messaging call site(s) to AsyncAPI operations", bound);
  }
  return {};
}

}  // namespace tarvo::binders::messagingcontract
