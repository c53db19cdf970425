/*
 * Turns parse results into Damage records and keeps those of the damaged files until they are
 * logged. DamageOf shifts tree-sitter's 0-based rows to 1-based lines, which leaves 0 free to mean
 * none. The Note overloads end in the one that takes a Damage and stores it under the mutex;
 * Message and Log read the same map in key order.
 */
#include "internal/extractors/tsutil/syntax_errors.h"

#include "internal/base/damaged_files.h"
#include "internal/base/log.h"
#include "internal/extractors/tsutil/nesting.h"
#include "internal/extractors/tsutil/nodes.h"

namespace tarvo::tsutil {

namespace {

constexpr size_t kNamedFiles = 3;

// The first error or missing node in source order: down the first child
// that holds one, never into a subtree without.
uint32_t firstErrorLine(TSNode root) {
  if (ts_node_is_null(root) || !ts_node_has_error(root)) return 0;
  TSNode n = root;
  // The cursor stops on the child chosen as n, so the next round goes down from there. Nothing in
  // this loop may take the thread's cursor.
  TSTreeCursor& cur = ThreadCursorAt(root);
  while (!ts_node_is_error(n) && !ts_node_is_missing(n)) {
    bool found = false;
    if (ts_tree_cursor_goto_first_child(&cur)) {
      do {
        const TSNode c = ts_tree_cursor_current_node(&cur);
        if (ts_node_has_error(c)) {
          n = c;
          found = true;
          break;
        }
      } while (ts_tree_cursor_goto_next_sibling(&cur));
    }
    if (!found) break;
  }
  return ts_node_start_point(n).row + 1;
}

}  // namespace

Damage DamageOf(TSNode root) {
  Damage d;
  d.error_line = firstErrorLine(root);
  return d;
}

Damage DamageOf(const ParsedSource& parsed) {
  Damage d = DamageOf(parsed.root());
  for (const ParsedSource::CutLines& c : parsed.cut()) {
    d.left_out.emplace_back(c.first + 1, c.last + 1);
    if (c.head_kept) d.bodies.push_back(c.first);
  }
  if (parsed.too_deep()) d.too_deep_line = *parsed.too_deep() + 1;
  d.budget_spent = parsed.budget_spent();
  return d;
}

void SyntaxErrorFiles::Note(std::string_view file, TSNode root) { Note(file, DamageOf(root)); }

void SyntaxErrorFiles::Note(std::string_view file, const ParsedSource& parsed) { Note(file, DamageOf(parsed)); }

void SyntaxErrorFiles::Note(std::string_view file, Damage damage) {
  // A spent budget alone does not count as damage.
  if (!damage) return;
  const std::lock_guard<std::mutex> lock(mu_);
  files_.emplace(std::string(file), std::move(damage));
}

size_t SyntaxErrorFiles::count() const {
  const std::lock_guard<std::mutex> lock(mu_);
  return files_.size();
}

std::string SyntaxErrorFiles::Message(std::string_view extractor) const {
  const std::lock_guard<std::mutex> lock(mu_);
  if (files_.empty()) return {};
  std::string out = "[";
  out.append(extractor);
  out.append("] ");
  out.append(std::to_string(files_.size()));
  out.append(" file(s) parsed with syntax errors; declarations inside them may be missing: ");
  size_t named = 0;
  for (const auto& [f, damage] : files_) {
    if (named == kNamedFiles) break;
    if (named++ > 0) out.append(", ");
    out.append(f);
  }
  return out;
}

void SyntaxErrorFiles::Log(std::string_view extractor) const {
  // Message locks mu_ itself and std::mutex is not recursive, so it must return before the lock
  // below is taken.
  if (const std::string line = Message(extractor); !line.empty()) base::log_line(line);
  const std::lock_guard<std::mutex> lock(mu_);
  for (const auto& [f, damage] : files_) {
    base::ReportDamagedFile(
        {f, damage.left_out, damage.bodies, damage.error_line, damage.too_deep_line, NestingLimit(),
         damage.budget_spent});
  }
}

}  // namespace tarvo::tsutil
