// Rails components and module roles of classes and paths, Sequel model
// bases and the macro-call visitor over a Ruby file.
#include "internal/extractors/rubyextractor/rails.h"

#include <tree_sitter/api.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/walker.h"
#include "internal/extractors/sourceguard/sourceguard.h"
#include "internal/factpath/factpath.h"

namespace tarvo::rubyextractor {
namespace {

// Compares with a fixed ASCII set, so the answer does not depend on the locale and bytes of
// multi-byte characters never count as blanks.
bool railsIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns a view into the argument, so the caller's text must outlive the result. Text made only
// of blanks gives an empty view.
std::string_view railsTrim(std::string_view s) {
  while (!s.empty() && railsIsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && railsIsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A constant as written, trimmed and without one leading "::".
std::string_view railsNormalConst(std::string_view s) {
  // Blanks go first, since "::" is only recognised at the very start: " ::ApplicationRecord "
  // becomes "ApplicationRecord".
  s = railsTrim(s);
  if (s.starts_with("::")) s.remove_prefix(2);
  return s;
}

template <size_t N>
bool railsOneOf(std::string_view s, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names) {
    if (s == n) return true;
  }
  return false;
}

// Never returns an empty list: an empty path gives one empty segment, which is why railsModuleRole
// can call front() without a check. The segments are views into path.
std::vector<std::string_view> railsSegments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(path.substr(start));
      return out;
    }
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// The component of the folder right under "app".
std::string_view railsFolderComponent(std::string_view folder) {
  struct Entry {
    std::string_view folder, component;
  };
  // Folder names match exactly. An unlisted one such as "views" gives an empty result, which
  // railsComponentForPath takes as undecided.
  static constexpr Entry kFolders[] = {
      {"jobs", "job"},           {"models", "model"},         {"helpers", "helper"},
      {"mailers", "mailer"},     {"workers", "job"},          {"channels", "channel"},
      {"policies", "policy"},    {"components", "component"}, {"controllers", "controller"},
      {"serializers", "serializer"},
  };
  for (const Entry& e : kFolders) {
    if (e.folder == folder) return e.component;
  }
  return {};
}

TSNode railsField(TSNode node, std::string_view field) {
  return rubyField(node, field);
}

struct railsParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};
struct railsTreeDeleter {
  void operator()(TSTree* t) const { ts_tree_delete(t); }
};
// Owns the memory behind the tree-sitter cursor. Copying is deleted because two copies would both
// free it.
struct railsCursor {
  TSTreeCursor cursor;
  explicit railsCursor(TSNode node) : cursor(ts_tree_cursor_new(node)) {}
  ~railsCursor() { ts_tree_cursor_delete(&cursor); }
  railsCursor(const railsCursor&) = delete;
  railsCursor& operator=(const railsCursor&) = delete;
};

// One open node of the visit: the option lists in force for its children
// (an index into the lists seen so far) and whether a bare identifier
// among its children is a statement.
struct railsVisitFrame {
  // An index stays valid when the outer vector grows and moves its elements; a reference stored
  // here would not.
  size_t options;
  bool statementParent;
};

}  // namespace

// The first rule that matches wins, in the order superclass, mixins, path, class name. A class
// under app/models whose superclass ends in "Controller" is therefore a controller. An empty
// result means that no rule applied.
std::string railsComponent(std::string_view className, std::string_view superclass, const StringList& mixins,
                           std::string_view file) {
  static constexpr std::array<std::string_view, 2> kJobs = {"ApplicationJob", "ActiveJob::Base"};
  static constexpr std::array<std::string_view, 2> kMailers = {"ApplicationMailer", "ActionMailer::Base"};
  static constexpr std::array<std::string_view, 4> kChannels = {
      "ApplicationCable::Channel", "ActionCable::Channel::Base", "ApplicationCable::Connection",
      "ActionCable::Connection::Base"};
  static constexpr std::array<std::string_view, 2> kModels = {"ApplicationRecord", "ActiveRecord::Base"};
  static constexpr std::array<std::string_view, 3> kControllers = {"ApplicationController", "ActionController::Base",
                                                                   "ActionController::API"};
  static constexpr std::array<std::string_view, 2> kComponents = {"ViewComponent::Base", "ApplicationComponent"};

  const std::string_view s = railsNormalConst(superclass);
  // The "::" in the suffix test admits a namespaced base such as "Admin::ApplicationJob" but not
  // "MyApplicationJob". Channels, models and components have no suffix test and need one of the
  // listed names.
  if (railsOneOf(s, kJobs) || s.ends_with("::ApplicationJob")) return "job";
  if (railsOneOf(s, kMailers) || s.ends_with("::ApplicationMailer")) return "mailer";
  if (railsOneOf(s, kChannels)) return "channel";
  if (railsOneOf(s, kModels)) return "model";
  // Looser than the job and mailer tests: there is no "::" in the suffix, so "BaseController" and
  // "Admin::BaseController" both match.
  if (railsOneOf(s, kControllers) || s.ends_with("Controller")) return "controller";
  if (railsOneOf(s, kComponents)) return "component";
  for (const std::string& raw : mixins) {
    const std::string_view m = railsNormalConst(raw);
    if (m == "Sidekiq::Worker" || m == "Sidekiq::Job") return "job";
    if (m == "ActiveModel::Serializer") return "serializer";
  }
  // Reached only when neither superclass nor mixins decided. The path comes before the "Policy"
  // ending, so UserPolicy in app/models is a model.
  if (std::string fromPath = railsComponentForPath(file); !fromPath.empty()) return fromPath;
  if (className.ends_with("Policy")) return "policy";
  return {};
}

std::string railsComponentForPath(std::string_view path) {
  const std::vector<std::string_view> segs = railsSegments(path);
  // Stopping one short of the end guarantees that segs[i + 1] exists; a path that ends in "app"
  // has no folder to judge.
  for (size_t i = 0; i + 1 < segs.size(); ++i) {
    if (segs[i] != "app") continue;
    // A "concerns" segment anywhere below "app" outranks the folder: app/models/concerns/x.rb is a
    // concern, not a model.
    for (size_t j = i + 1; j < segs.size(); ++j) {
      if (segs[j] == "concerns") return "concern";
    }
    // An unknown folder does not end the search. In app/views/app/jobs the first "app" leads to
    // "views", which decides nothing, and the second leads to "jobs", which gives "job".
    if (std::string_view c = railsFolderComponent(segs[i + 1]); !c.empty()) return std::string(c);
  }
  return {};
}

std::string railsModuleRole(std::string_view dir) {
  const std::vector<std::string_view> segs = railsSegments(dir);
  // Looks at neighbouring segments anywhere in the path, and before the test of the first segment,
  // so app/lib/tasks is tooling although it starts with "app".
  for (size_t k = 1; k < segs.size(); ++k) {
    if (segs[k - 1] == "db" && (segs[k] == "seeds" || segs[k] == "migrate")) return "tooling";
    if (segs[k - 1] == "lib" && segs[k] == "tasks") return "tooling";
  }
  // Only the first segment counts here: engines/x/app gets no role.
  if (segs.front() == "app" || segs.front() == "config") return "production";
  return {};
}

// Returns the table name and whether the superclass is a Sequel model at all; the name is empty
// when the argument does not give it as a plain symbol. The text is matched as written, so a
// leading "::" or blank makes it no match, unlike in railsComponent.
std::pair<std::string, bool> sequelModelBase(std::string_view superclass) {
  constexpr std::string_view kBase = "Sequel::Model";
  if (superclass == kBase) return {"", true};
  if (!superclass.starts_with("Sequel::Model(")) return {"", false};
  // Skips the 13 characters of the base name and the parenthesis. "Sequel::Model( :line_items )"
  // leaves " :line_items )", then " :line_items " without the closing parenthesis, then
  // ":line_items" once trimmed.
  std::string_view rest = superclass.substr(kBase.size() + 1);
  if (rest.ends_with(')')) rest.remove_suffix(1);
  rest = railsTrim(rest);
  // Another kind of argument, such as DB[:items], still marks a Sequel model but gives no table
  // name.
  if (!rest.starts_with(':')) return {"", true};
  const std::string_view symbol = rest.substr(1);
  if (symbol.empty()) return {"", true};
  // A blank or parenthesis means that the argument is more than one plain symbol, as in ":a b", so
  // no table is taken from it.
  for (const char c : symbol) {
    if (railsIsSpace(c) || c == '(' || c == ')') return {"", true};
  }
  return {std::string(symbol), true};
}

// Walks the syntax tree in preorder with one cursor and an explicit stack of frames, so deep
// nesting uses heap memory rather than call stack. The nodes handed to visit belong to a tree that
// is freed on return, so a visitor must copy out what it wants to keep.
void eachCallWithOptionsInSource(std::string_view src, const callOptionsVisitor& visit) {
  std::unique_ptr<TSParser, railsParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), rubyLanguage())) return;
  std::unique_ptr<TSTree, railsTreeDeleter> tree(
      ts_parser_parse_string(parser.get(), nullptr, src.data(), static_cast<uint32_t>(src.size())));
  if (!tree) return;

  // Option lists are built once per with_options block and shared by every
  // call inside it: lists[0] is the empty list at the root.
  std::vector<std::vector<TSNode>> lists(1);
  // Holds one frame for each open node from the root down to the cursor. On entry to a node the
  // last frame is its parent's.
  std::vector<railsVisitFrame> frames;
  // The root's frame is pushed by hand because the root itself is never entered. Its false flag
  // means that a bare word at the top level is not reported.
  frames.push_back({0, false});

  railsCursor walk(ts_tree_root_node(tree.get()));
  TSTreeCursor* c = &walk.cursor;
  // Visits the node under the cursor and opens its frame.
  const auto enter = [&] {
    const TSNode node = ts_tree_cursor_current_node(c);
    // This reference must not be used after the push_back at the end of the lambda, which may move
    // the frames.
    const railsVisitFrame& parent = frames.back();
    size_t options = parent.options;
    const std::string_view kind = kindOf(node);
    if (kind == "call") {
      const std::string_view name = nodeText(railsField(node, "method"), src);
      const TSNode args = railsField(node, "arguments");
      // Runs before any new list is added, so a with_options call sees only the options of the
      // blocks around it and not its own.
      visit(name, args, lists[options], src);
      // Without both arguments and a block the call has nothing to lend or nowhere to lend it, and
      // its children keep the parent's list.
      if (name == "with_options" && !ts_node_is_null(args) && !ts_node_is_null(railsField(node, "block"))) {
        std::vector<TSNode> inner;
        inner.reserve(lists[options].size() + 1);
        // The call's own arguments go in front and the outer ones follow, which gives visitors the
        // innermost options first.
        inner.push_back(args);
        inner.insert(inner.end(), lists[options].begin(), lists[options].end());
        lists.push_back(std::move(inner));
        options = lists.size() - 1;
      }
    } else if (kind == "identifier" && parent.statementParent) {
      // A call without arguments or receiver, such as acts_as_list, parses as a plain identifier.
      // It is reported with a null arguments node, which visitors have to test for.
      visit(nodeText(node, src), TSNode{}, lists[options], src);
    }
    frames.push_back({options, kind == "body_statement" || kind == "block_body"});
  };

  // Empty source has no child to enter, so nothing is visited.
  if (!ts_tree_cursor_goto_first_child(c)) return;
  enter();
  while (true) {
    if (ts_tree_cursor_goto_first_child(c)) {
      enter();
      continue;
    }
    // Close nodes until one has a next sibling; the root has none.
    while (true) {
      // Drops the frame of the node being left before its sibling is entered, so that enter finds
      // the shared parent's frame on top.
      frames.pop_back();
      if (ts_tree_cursor_goto_next_sibling(c)) {
        enter();
        break;
      }
      // The cursor cannot climb above the root, so a failure here means that the whole tree has
      // been visited.
      if (!ts_tree_cursor_goto_parent(c)) return;
    }
  }
}

void eachCallWithOptions(std::string_view root, std::string_view file, const callOptionsVisitor& visit) {
  // The text is held here for the whole walk, because the names and nodes passed to visit refer to
  // it. A failed read ends quietly with no visit.
  base::Result<std::string> src = sourceguard::ReadSource(root, file);
  if (!src.ok()) return;
  eachCallWithOptionsInSource(*src, visit);
}

// Same walk and order as eachCallWithOptions; the option lists are dropped for visitors that do
// not need them.
void eachCall(std::string_view root, std::string_view file, const callVisitor& visit) {
  eachCallWithOptions(root, file, [&](std::string_view name, TSNode args, const std::vector<TSNode>&,
                                      std::string_view src) { visit(name, args, src); });
}

// A path without its root: an absolute path is read under "/", a relative
// one under the working directory, so the regular-file guard still holds.
void eachCallWithOptions(const std::string& path, const callOptionsVisitor& visit) {
  // "/a/b.rb" is read as "a/b.rb" under the root "/", so both kinds of path go through the same
  // rooted read.
  if (path.starts_with('/')) {
    eachCallWithOptions("/", std::string_view(path).substr(1), visit);
  } else {
    eachCallWithOptions(".", path, visit);
  }
}

void eachCall(const std::string& path, const callVisitor& visit) {
  eachCallWithOptions(path, [&](std::string_view name, TSNode args, const std::vector<TSNode>&,
                                std::string_view src) { visit(name, args, src); });
}

}  // namespace tarvo::rubyextractor
