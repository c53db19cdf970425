// The messaging-contract binder: a Kafka call site found in code and an
// operation declared in an AsyncAPI document of the same repository meet on
// their operation key (repository, topic, direction). Each call site learns
// whether one declaration covers it ("bound"), none ("undeclared"), only
// declarations of another protocol ("protocol_mismatch") or several
// ("ambiguous"); each declaration learns which code symbols implement it and
// which other files declare the same operation with different content.
//
// The binder changes storage facts in place and adds or removes none. Every
// prop it writes is cleared before it is written again and left out of the
// content comparison, so a second run over a bound store changes nothing.
#pragma once

#include <string>

#include "internal/facts/fact.h"
#include "pkg/plugin/plugin.h"

namespace tarvo::binders::messagingcontract {

class Binder : public plugin::Binder {
 public:
  base::Status Bind(const base::Context& ctx, facts::Store& store) override;
  std::string Name() override { return "messaging-contract"; }
  plugin::BindStage Stage() override { return plugin::kBindPostLink; }
};

// A storage topic fact that a code extractor made for one produce or
// consume call.
bool isCodeOperation(const facts::Fact& f);
// A storage topic fact of an AsyncAPI operation.
bool isContractOperation(const facts::Fact& f);
// The props of a declaration that make its content, as compact JSON with
// keys in ascending order: everything but `spec_file` and this binder's own
// marks.
std::string contractContentKey(const facts::Fact& f);
// Empty protocols are compatible with anything; otherwise the protocol
// families must be equal.
bool messagingProtocolsCompatible(std::string_view call_site, std::string_view contract);

}  // namespace tarvo::binders::messagingcontract
