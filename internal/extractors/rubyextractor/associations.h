// The pieces of the association pass: which files hold models, how their
// classes are named, the index of known models and the associations read
// from one model file.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/extractors/rubyextractor/walker.h"
#include "internal/railsnames/railsnames.h"

namespace tarvo::rubyextractor {

// One belongs_to, has_one, has_many or has_and_belongs_to_many.
struct modelAssociation {
  std::string name;
  std::string macro;
  std::string target;   // as written or derived; empty when unknown
  std::string via;      // "declared", "derived", "through_source" or "" (polymorphic)
  std::string through;  // the through: symbol, or empty
  std::string source;   // the source: symbol, kept for "through_source" only
  StringList preloads;  // what its scope (`-> { includes(:category) }`) preloads
  bool polymorphic = false;
};

// Every class known to be a model, and which model each inherits from.
struct modelIndex {
  // Lower-cased class name to the class name as written.
  std::map<std::string, std::string, std::less<>> byName;
  // Model to its parent model.
  std::map<std::string, std::string, std::less<>> parents;
  // The file each model was read from, repository-relative.
  std::map<std::string, std::string, std::less<>> files;

  // The model a class name written inside namespace ns names, trying the
  // nested names first; empty when none. A leading "::" looks at the top
  // level only. Case is ignored.
  std::string resolve(std::string_view name, std::string_view ns) const;
};

// A file under app/models (also an engine's or a pack's).
bool isModelFile(std::string_view path);
// The class a model file names by convention: app/models/admin/user.rb
// names Admin::User; declared acronyms name their words (app/models/oidc/key.rb
// names OIDC::Key with the acronym OIDC).
std::string modelClassName(std::string_view path, const railsnames::Acronyms* acronyms = nullptr);

modelIndex buildModelIndex(std::string_view root, const std::vector<std::string>& files,
                           const railsnames::Acronyms* acronyms = nullptr);
// The superclass written for the class in the Ruby source, if any.
std::pair<std::string, bool> declaredSuperclass(std::string_view src, std::string_view className);
// The associations one macro call declares, one per positional symbol, with
// the class its options name (class_name:, also from the with_options
// blocks around it, or source_type: of a through association) or its name
// implies.
std::vector<modelAssociation> readAssociations(std::string_view macro, TSNode args,
                                               const std::vector<TSNode>& options, std::string_view src);
// The associations of one Ruby file under the root, in source order;
// none when it cannot be read.
std::vector<modelAssociation> parseModelFile(std::string_view root, std::string_view file);
// Model class name to the modules its file includes, in file order.
std::map<std::string, StringList, std::less<>> includedModules(std::string_view root,
                                                               const std::vector<std::string>& files,
                                                               const railsnames::Acronyms* acronyms = nullptr);

}  // namespace tarvo::rubyextractor
