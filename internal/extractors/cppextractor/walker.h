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
  // The argument counts of the calls naming the function itself.
  std::vector<int> selfCallArities;
  bool ioDirect = false;
};

// The parameters of one function declarator: their types as a key, names
// and default values left out, and how many arguments a call may pass
// (selfcalls.cpp). In C++ another declaration of the function may give
// the defaults a definition leaves out, so any count up to the parameters'
// may reach it.
struct parameterList {
  std::string key;
  int least = 0;
  int most = 0;  // -1: any number
  bool defaultsElsewhere = false;
  bool accepts(int n) const { return (defaultsElsewhere || n >= least) && (most < 0 || n <= most); }
};
parameterList parametersOf(const nodeReader& r, TSNode functionDeclarator);

// Variable name to the class simple name it is declared with; "" for a
// name declared with two different classes.
using receiverTypeMap = std::unordered_map<std::string, std::string, base::StrHash, base::StrEq>;

// The names of the objects a declaration, a parameter, a range loop's
// declarator or a lambda's init capture declares (scopes.cpp).
std::vector<std::string> declaredObjectNames(const nodeReader& r, TSNode node);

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
  // The names the body being walked declares (parameters, locals, lambda
  // parameters and captures), a set per block, innermost last: inside the
  // block each shadows every other declaration of its name (scopes.cpp).
  std::vector<nameSet> localScopes;
  // The file's variables declared so far at namespace scope, by name, with
  // the namespaces ("a::b::") each is declared in.
  std::unordered_map<std::string, std::vector<std::string>, base::StrHash, base::StrEq> fileVariables;
  // A local, a parameter or a file variable in scope here declares the
  // name, so it names no function or type elsewhere.
  bool shadowedName(std::string_view name) const;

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
  // Walks a file's tree whole: its declarations, then what only the whole
  // file decides.
  void walkTree(TSNode root);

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
  // The definitions in force at a line, for an expansion there: the file's
  // own win over the repository's, and another file's source defines
  // nothing here.
  class definitionsAt final : public macroLookup {
   public:
    definitionsAt(astWalker& walker, int line) : walker_(walker), line_(line) {}
    const macroDef* find(std::string_view name) const override {
      const definitionInForce d = walker_.definitionAt(name, line_);
      ambiguous_ = ambiguous_ || d.ambiguous;
      return d.def;
    }
    // A definition found was one of several the repository gives the name
    // (a platform's): what the expansion makes is a guess.
    bool guessed() const { return ambiguous_; }

   private:
    astWalker& walker_;
    int line_;
    mutable bool ambiguous_ = false;
  };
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

  // Names in scope (scopes.cpp): the block a node opens, the names it
  // declares there, a function's parameters and the file's variables.
  void openLocalScope();
  void enterLocalScopes(TSNode node, std::string_view kind);
  void declareParameters(TSNode functionDeclarator);
  void declareFileVariables(TSNode declaration);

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
  // arity: the call's argument count.
  void recordCallMetrics(const std::string& target, int arity);
  // Recursion through overloads (selfcalls.cpp): the parameter lists each
  // function name of the file is declared with, the self-calls of each
  // body walked, and the recursion marks they give once the file is done.
  void noteParameters(const std::string& functionName, TSNode functionDeclarator);
  void settleRecursion();
  struct pendingSelfCalls {
    int fact = 0;
    std::string functionName;
    parameterList own;
    std::vector<int> arities;
  };
  std::unordered_map<std::string, std::vector<parameterList>, base::StrHash, base::StrEq> fileOverloads_;
  std::vector<pendingSelfCalls> pendingRecursion_;
  void recordInLoop(const std::string& name);
  // Adds the relation to the innermost owner unless it is there already.
  void addOwnerRelation(const base::Str& kind, const std::string& target);
  void writeMetrics(facts::Fact& f, const cppBodyMetrics& m) const;

  // Macro-shaped code and function-pointer candidates.
  // global: the name stands behind a leading "::".
  void emitFuncPtrRef(const std::string& name, bool global = false);
  // kept, when given: the only names that count.
  void emitArgRefs(TSNode args, const nameSet* kept = nullptr);
  // A function-like macro is in force for the name at the line.
  bool functionMacroAt(std::string_view name, int line);
  // globalNames, when given, gets the names the expansion puts behind a
  // leading "::"; writtenGlobal: the macro itself is written `::NAME(...)`.
  void emitExpandedMacroRefs(std::string_view name, const std::vector<std::string>& args, int line,
                             std::unordered_set<std::string>* globalNames = nullptr, bool writtenGlobal = false);
  void emitExpansionRefs(const tokenList& tokens, std::unordered_set<std::string>* globalNames, bool writtenGlobal);
  // False where no function-like macro of the name is in force.
  bool emitMacroCallRefs(TSNode call, std::string_view name, bool writtenGlobal = false);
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
