/*
 * Finds which ORMs a repository depends on and builds storage facts for the tables they declare.
 * TypeORM classes and Drizzle constants are examined one syntax node at a time and give at most
 * one fact each, while Prisma schemas are located on disk and scanned as text with a regular
 * expression. The three routes end in one shared fact builder, so their facts have the same shape
 * and differ in framework, table and position.
 */
#include "internal/extractors/tsextractor/orm.h"

#include <re2/re2.h>

#include <string>

#include "internal/base/path.h"
#include "internal/extractors/tsextractor/decorators.h"
#include "internal/extractors/tsextractor/extractor.h"
#include "internal/extractors/tsutil/nodes.h"
#include "internal/factpath/factpath.h"

namespace tarvo::tsextractor::orm {
namespace {

facts::Fact entityFact(std::string_view name, std::string_view file, std::string_view dir, int line,
                       std::string_view framework, std::string_view table) {
  facts::Fact fact;
  fact.kind = "storage";
  fact.name = name;
  fact.file = file;
  fact.line = line;
  fact.SetProp("storage_kind", "entity");
  fact.SetProp("language", "typescript");
  fact.SetProp("framework", framework);
  fact.SetProp("table", table);
  fact.AddRelation("declares", dir);
  return fact;
}

// A file at the repository root has the directory ".", so its model User is named "..User".
std::string dotted(std::string_view dir, std::string_view name) {
  std::string out;
  out.append(dir).append(".").append(name);
  return out;
}

// The project root is asked first. The repository root is a fallback, and is skipped when it is
// the same directory, whose answer is already known.
bool detected(const std::optional<std::string>& project, std::string_view root, std::string_view package) {
  if (project && hasPkgDependency(*project, package)) return true;
  if (!project || *project != root) return hasPkgDependency(root, package);
  return false;
}

// Every byte is one character, so a schema that is not valid UTF-8 still
// matches byte by byte.
RE2::Options latin1() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  return options;
}

}  // namespace

ormFlags detectORMs(std::string_view root) {
  const std::optional<std::string> project = findTSRoot(root);
  ormFlags flags;
  flags.typeORM = detected(project, root, kTypeORMPackage);
  flags.drizzle = detected(project, root, kDrizzlePackage);
  flags.prisma = detected(project, root, kPrismaPackage);
  return flags;
}

std::optional<facts::Fact> typeORMEntityStorage(const tsutil::KindTable& kinds, TSNode class_node,
                                                std::string_view source, std::string_view class_name,
                                                std::string_view file, std::string_view dir, int line) {
  FoundDecorator entity = classDecorator(kinds, class_node, source, "Entity");
  if (!entity.found) return std::nullopt;
  // Without a string argument, as in @Entity() or @Entity({ name: 'users' }), the table takes the
  // class name.
  const std::string_view table = entity.first_string.empty() ? class_name : std::string_view(entity.first_string);
  return entityFact(dotted(dir, class_name), file, dir, line, "typeorm", table);
}

std::optional<facts::Fact> drizzleTableStorage(const tsutil::KindTable& kinds, TSNode call, std::string_view source,
                                               std::string_view var_name, std::string_view file,
                                               std::string_view dir, int line) {
  if (kinds.Of(call) != "call_expression") return std::nullopt;
  TSNode callee = ts_node_child_by_field_name(call, "function", 8);
  const std::string_view callee_text = tsutil::TextView(callee, source);
  bool table_call = false;
  // The whole callee text must be equal, so pgTable(...) counts and core.pgTable(...) does not.
  for (std::string_view f : drizzleTableFunctions) table_call = table_call || f == callee_text;
  if (!table_call) return std::nullopt;
  std::string table = firstStringArg(kinds, ts_node_child_by_field_name(call, "arguments", 9), source);
  // A first argument that is not a plain string, such as a variable or a template, leaves this
  // empty and the variable's name is used.
  if (table.empty()) table = std::string(var_name);
  return entityFact(dotted(dir, var_name), file, dir, line, "drizzle", table);
}

std::vector<facts::Fact> extractPrismaStorage(std::string_view root) {
  static const RE2 model(std::string(prismaModelPattern), latin1());
  std::vector<facts::Fact> out;
  const std::string repo(root);
  const std::optional<std::string> project = findTSRoot(root);
  std::vector<std::string> searched;
  // The project root comes before the repository root, and a directory that is both is searched
  // once.
  if (project) {
    searched.push_back(*project);
    if (*project != root) searched.push_back(repo);
  } else {
    searched.push_back(repo);
  }

  // The names include the schema's directory, so equal models in two directories are both kept and
  // only a repeat under the same directory is dropped.
  NameSet emitted;
  for (const std::string& dir : searched) {
    for (std::string_view location : prismaSchemaLocations) {
      const std::string path = base::path::join(dir, location);
      // A schema linked from outside the repository, a FIFO or a device is
      // not read.
      auto rel = base::path::rel(repo, path);
      if (!rel) continue;
      auto text = factpath::ReadConfigInRoot(repo, *rel, "ts-extractor");
      if (!text) continue;
      // The path relative to the repository is what goes into the fact, even for a schema under
      // the project root.
      const std::string file = *rel;
      const std::string schema_dir = base::path::dir(file);

      // Line numbers count the line feeds before each match, one pass over
      // the text for all of them.
      const re2::StringPiece input(text->data(), text->size());
      re2::StringPiece groups[2];
      size_t pos = 0;
      size_t counted = 0;
      int line = 1;
      // The search starts at pos but is given the whole text, so ^ can still look at the character
      // before pos to tell whether a line begins there.
      while (pos < text->size() && model.Match(input, pos, text->size(), RE2::UNANCHORED, groups, 2)) {
        const size_t start = static_cast<size_t>(groups[0].data() - text->data());
        for (; counted < start; ++counted) line += (*text)[counted] == '\n';
        const std::string_view model_name(groups[1].data(), groups[1].size());
        std::string fact_name = dotted(schema_dir, model_name);
        if (emitted.insert(fact_name).second) {
          out.push_back(entityFact(fact_name, file, schema_dir, line, "prisma", model_name));
        }
        // A match holds at least the word model, so pos grows on each round and the loop ends.
        pos = start + groups[0].size();
      }
    }
  }
  return out;
}

}  // namespace tarvo::tsextractor::orm
