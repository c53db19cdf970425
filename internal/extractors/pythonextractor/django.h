// Django models: the Meta options that decide whether a model has a table
// and what the table is called, the app labels that name default tables, and
// the models whose model base is reached only through classes of the
// repository.
#pragma once

#include <tree_sitter/api.h>

#include <string>
#include <string_view>
#include <vector>

#include "internal/extractors/pythonextractor/walker.h"

namespace tarvo::pythonextractor {

// The options of a class's nested `class Meta:` that name its table.
struct pyDjangoMeta {
  bool abstract = false;
  std::string dbTable;   // a literal db_table, else empty
  std::string appLabel;  // a literal app_label, else empty
};

// The Meta options of the class whose body this is; none when it has no
// Meta class or the values are not literals.
pyDjangoMeta readDjangoMeta(TSNode classBody, std::string_view src);

// The app labels the repository's AppConfig classes declare, by app
// directory: a literal `label`, else the last part of a literal `name`.
class pyDjangoApps {
 public:
  // Reads the apps.py files among the Python files under the root.
  static pyDjangoApps Build(std::string_view root, const StringList& pyFiles);
  // Reads one apps.py file's text (the test's way in).
  void AddAppsFile(std::string_view appDir, std::string_view text);

  // The app label of a model declared in the file: the declared label of its
  // app directory (the file's directory, or the one above the nearest
  // "models" package), else that directory's name; empty at the top level.
  std::string LabelFor(std::string_view relFile) const;

 private:
  StringMap labels_;
};

// The table of a model: the Meta's literal db_table, else Django's default,
// the app label as declared, "_" and the lower-cased class name.
std::string djangoTableName(const pyDjangoMeta& meta, std::string_view appLabel, std::string_view className);

// Marks as Django's every class that is a model only through bases of the
// repository (its implements targets resolved to repository classes, one of
// which is a model) and adds its storage fact just before the class's symbol
// fact; an abstract model gives no table.
void addInheritedDjangoModels(FactVec& facts, const std::vector<pyDjangoClass>& classes);

// Composes the path of every Django include() into the patterns it
// includes: the urlpatterns of the urls.py file a module names (the only
// file whose path ends in it), or a list of the same file by its name. The
// routes of an included list are given once for each composed prefix (api/
// and users/ make api/users/); a list nobody includes keeps its paths, and
// so does one reached only through a cycle. The route references of the
// topologies are moved with their facts.
FactVec composeDjangoIncludes(FactVec facts, std::vector<pyRouterTopology>& topos);
// A Django project's URL module: a urls.py, or any module that names
// urlpatterns (an included `pkg.urls.private`, whatever its file is called).
bool isDjangoURLModule(std::string_view relFile, std::string_view src);
// The name of a Django route served at a path: "* " and the path, "* /" for
// the root ("").
std::string djangoRouteName(std::string_view path);
// Gives each Django route the view its pattern names (a function, or the
// class of `View.as_view()`) as handled_by, when the repository declares
// it; the transient "view_ref" prop is removed from every route.
void bindDjangoViews(FactVec& facts, const pyTargetIndexes& targets);

}  // namespace tarvo::pythonextractor
