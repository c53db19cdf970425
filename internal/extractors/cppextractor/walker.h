// The per-file walk state of the declaration walker and the handlers that
// share it. The walk runs on an explicit stack of steps: a handler that
// needs its children walked pushes them, behind a leave step that undoes
// what it pushed on the scope stacks, so a deep file cannot overflow the
// call stack and every stack is back at its depth once the handler's
// children are done.
#pragma once

#include <tree_sitter/api.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/cppextractor/cpp_ast.h"
#include "internal/extractors/cppextractor/kinds.h"

namespace tarvo::cppextractor {

// The metrics of one function body, turned into the function's props once
// the body is walked.
struct cppBodyMetrics {
  int loopDepth = 0;
  int loopCount = 0;
  int decisions = 0;
  std::vector<std::string> callsInLoop;
  nameSet inLoopSeen;
  int scalingLoopDepth = 0;
  std::vector<std::string> callsInScalingLoop;
  nameSet inScalingSeen;
  std::unordered_map<std::string, int, base::StrHash, base::StrEq> scalingCallDepth;
  bool recursive = false;
  bool ioDirect = false;
};

// Variable name to the class simple name it is declared with; "" for a
// name declared with two different classes.
using receiverTypeMap = std::unordered_map<std::string, std::string, base::StrHash, base::StrEq>;

class astWalker {
 public:
  astWalker(nodeReader reader, std::string_view file, const macroTable& macros);

  nodeReader r;
  std::string file;
  std::string dir;
  FactVec facts;
  std::vector<std::string> namespaces;
  std::vector<std::string> classes;
  // Parallel to classes; an entry may be absent.
  std::vector<std::optional<nameSet>> classMethods;
  std::vector<int> owners;
  methodIndex fileMethods;
  int moduleIdx = -1;
  const macroTable& macros;

  // The state of the function body being walked, saved and restored
  // around every body.
  std::shared_ptr<cppBodyMetrics> metrics;  // absent outside bodies
  int loopDepth = 0;
  int scalingDepth = 0;
  int nonConstDepth = 0;
  std::string funcName;
  std::string funcShort;
  receiverTypeMap receiverTypes;
  std::vector<TSNode> pendingFuncs;
  int localClassDepth = 0;

  int errorDepth = 0;

  // The name a call of a function-like macro writes where a function's
  // name stands, the declarator the function head names it by
  // (`F(cos) (double x)`, `TYPE\n(F(cacos)) (…)`, which the grammar reads
  // as a function declarator inside the function's): absent where no such
  // call stands there; empty where its expansion is no one plain name (an
  // unknown or ambiguous macro), so that no name is made up
  // (writtennames.cpp).
  std::optional<std::string> macroWrittenName(TSNode nameNode);

  // Schedules walkDecl on every child of the node, in order.
  void walkDeclList(TSNode node);
  // Runs the scheduled steps until none is left.
  void drain();

  void walkFriend(TSNode node);
  std::string scopePrefix() const;
  void popOwner() { owners.pop_back(); }
  // The index of the file's module fact, created on first use.
  int fileScopeOwner();
  bool isMisreadStatement(TSNode fn, bool defaultAnswer) const;

 private:
  // The definition of the name in force at the line: the file's own last
  // #define before it (none after an #undef), else the repository's,
  // ambiguous where the repository defines it in several ways.
  struct definitionInForce {
    const macroDef* def = nullptr;
    bool ambiguous = false;
    bool undefined = false;  // by an #undef of the file
  };
  definitionInForce definitionAt(std::string_view name, int line);
  struct fileDefinition {
    int line = 0;
    std::optional<macroDef> def;
  };
  // The file's #define and #undef lines by name, in line order; read the
  // first time a macro writes a name.
  std::optional<std::unordered_map<std::string, std::vector<fileDefinition>, base::StrHash, base::StrEq>>
      fileDefinitions_;

  struct step {
    enum class op { decl, member, calls, lambdaSubtree, leave } what;
    TSNode node{};
    TSNode lambda{};
    std::function<void()> leave;
  };
  std::vector<step> steps_;

  void scheduleDecl(TSNode n) { steps_.push_back({step::op::decl, n, {}, {}}); }
  void scheduleMember(TSNode n) { steps_.push_back({step::op::member, n, {}, {}}); }
  void scheduleCalls(TSNode n) { steps_.push_back({step::op::calls, n, {}, {}}); }
  void scheduleLambdaSubtree(TSNode n, TSNode lambda) { steps_.push_back({step::op::lambdaSubtree, n, lambda, {}}); }
  void scheduleLeave(std::function<void()> fn) { steps_.push_back({step::op::leave, {}, {}, std::move(fn)}); }
  void scheduleChildCalls(TSNode node);
  // Schedules one step per child, so that they run in child order.
  template <class Schedule>
  void scheduleChildren(const std::vector<TSNode>& children, Schedule schedule) {
    for (auto it = children.rbegin(); it != children.rend(); ++it) schedule(*it);
  }

  void walkDecl(TSNode node);
  void dispatch(TSNode node, std::string_view kind);
  void walkErrorRegion(TSNode node);
  void walkGuardChildren(TSNode node, bool members = false);
  void handleNamespace(TSNode node);
  void handleClassLike(TSNode node, std::string_view kind);
  void walkClassBody(TSNode body);
  void walkClassMember(TSNode node);
  void handleEnum(TSNode node);
  void handleFieldDeclaration(TSNode node);
  void handleTypedef(TSNode node);
  void handleUsing(TSNode node);
  void handleInclude(TSNode node);
  // The `#include` lines of an enumerator list, which the grammar reads as
  // directives of no kind of their own.
  void includesInList(TSNode list);
  void emitInclude(TSNode node, std::string_view include, std::string_view style);
  void emitTypeAlias(const std::string& name, TSNode node);

  // Functions, prototypes, initialised variables and templates.
  void handleFunctionDefinition(TSNode node);
  void handleDeclaration(TSNode node);
  void handleTemplate(TSNode node);
  // One prototype of a declaration: the declaration `node`, its declarator, the node whose line it takes.
  void handlePrototype(TSNode node, TSNode declarator, TSNode at);
  bool handleVarInitializers(TSNode node);
  void applyFuncQualifiers(facts::Fact& f, TSNode node, TSNode fd) const;
  std::string_view signatureText(TSNode node) const;

  // Calls, lambdas and body metrics.
  void walkForCalls(TSNode node);
  void walkCppLambdaSubtree(TSNode node, TSNode lambda);
  void handleCall(TSNode call);
  std::string resolveCall(const std::string& name) const;
  // A call written or expanded as `::name(...)`: the global function, never
  // a method of the class around it.
  std::string resolveGlobalCall(const std::string& name) const;
  // The start bytes of calls that a macro around them expands behind "::"
  // (`POSIX_CALL(read(fd, b, n))` for `#define POSIX_CALL(call) ::call`).
  std::unordered_set<uint32_t> globalCallStarts;
  void recordCallMetrics(const std::string& target);
  void recordInLoop(const std::string& name);
  // Adds the relation to the innermost owner unless it is there already.
  void addOwnerRelation(const base::Str& kind, const std::string& target);
  void writeMetrics(facts::Fact& f, const cppBodyMetrics& m) const;

  // Macro-shaped code and function-pointer candidates.
  // global: the name stands behind a leading "::".
  void emitFuncPtrRef(const std::string& name, bool global = false);
  void emitArgRefs(TSNode args);
  // globalNames, when given, gets the names the expansion puts behind a
  // leading "::"; writtenGlobal: the macro itself is written `::NAME(...)`.
  void emitExpandedMacroRefs(std::string_view name, const std::vector<std::string>& args,
                             std::unordered_set<std::string>* globalNames = nullptr, bool writtenGlobal = false);
  void emitMacroCallRefs(TSNode call, std::string_view name, bool writtenGlobal = false);
  void withFileScopeOwner(const std::function<void()>& work);
  void handleMacroTypeSpecifier(TSNode node);
  bool expandMacroDeclaration(TSNode type, TSNode declarator);
  void handleFileScopeMacroCall(TSNode stmt);
  void handleMacroBodyCalls(TSNode def);
  void handleDetachedBody(TSNode block);
  void emitAssignFuncPtrRef(TSNode assign);
  void walkInitializerRefs(TSNode node);
  void emitTemplateDefaultRefs(TSNode params);

 public:
  void salvageMacroStructAssigns(TSNode root);

 private:
  // A symbol fact with the props and first relation every symbol has.
  facts::Fact newSymbol(std::string qualified, std::string_view symbolKind, TSNode node) const;
  int append(facts::Fact f);
};

}  // namespace tarvo::cppextractor
