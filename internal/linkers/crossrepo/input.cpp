/*
 * Answers questions about a set of facts grouped by repository: which label a name stands for, a
 * repository's main language, its modules, and a file's text. The constructor merges labels by
 * normalised form at once, while language counts and module indexes wait for the first call that
 * needs them and are then kept. Both are keyed by the label exactly as a fact spells it, not by
 * the normalised form. The getters change cached members without a lock, so calls on one object
 * must not run at the same time.
 */
#include "internal/linkers/crossrepo/input.h"

#include <algorithm>
#include <set>

#include "internal/facts/vocab.h"

namespace tarvo::crossrepo {
Input::Input(const std::vector<facts::Fact>& facts, SourceReader reader)
    : all_(facts), src_(std::move(reader)) {
  // Facts of one repository mostly come together: normalise a label only
  // when it changes.
  std::string_view last;
  std::string last_norm;
  bool have_last = false;
  for (const facts::Fact& f : facts) {
    const std::string_view label = f.repo.view();
    if (label.empty()) continue;
    if (!have_last || label != last) {
      last = label;
      last_norm = facts::NormalizeRepoLabel(label);
      have_last = true;
    }
    // The label of the last fact with this normalised form wins.
    auto it = norm_to_label_.find(last_norm);
    if (it == norm_to_label_.end()) {
      norm_to_label_.emplace(last_norm, std::string(label));
    } else if (it->second != label) {
      // With "Shop-API" first and "shop_api" later, both normalise alike, so the one entry ends up
      // holding "shop_api".
      it->second.assign(label);
    }
  }
  // The hash map has no fixed order; going through a set makes repos_ ascending and the same on
  // each run.
  std::set<std::string> labels;
  for (const auto& [norm, label] : norm_to_label_) labels.insert(label);
  repos_.assign(labels.begin(), labels.end());
}

std::pair<std::string, bool> Input::ResolveRepo(std::string_view name) {
  auto it = norm_to_label_.find(facts::NormalizeRepoLabel(name));
  if (it == norm_to_label_.end()) return {"", false};
  return {it->second, true};
}

std::string Input::PrimaryLanguage(std::string_view repo) {
  if (!primary_lang_) {
    Map<std::map<std::string, int64_t>> counts;
    std::string_view last_repo, last_lang;
    // These pointers stay valid while the maps grow, because both map types keep their elements in
    // place on insert. A run of facts with the same repository and language then costs one
    // increment each.
    std::map<std::string, int64_t>* last_counts = nullptr;
    int64_t* last_slot = nullptr;
    for (const facts::Fact& f : all_) {
      if (f.repo.empty()) continue;
      const std::string_view lang = f.PropString("language").view();
      if (lang.empty()) continue;
      if (last_counts == nullptr || f.repo.view() != last_repo) {
        last_repo = f.repo.view();
        auto it = counts.find(last_repo);
        if (it == counts.end()) it = counts.emplace(std::string(last_repo), std::map<std::string, int64_t>{}).first;
        last_counts = &it->second;
        // The old slot belongs to the previous repository's counts, so it must be looked up again
        // even if the language stays the same.
        last_slot = nullptr;
      }
      if (last_slot == nullptr || lang != last_lang) {
        last_lang = lang;
        last_slot = &(*last_counts)[std::string(lang)];
      }
      ++*last_slot;
    }
    // The optional is filled even when nothing was counted, so an empty result is not computed
    // again.
    primary_lang_.emplace();
    for (const auto& [label, langs] : counts) {
      // Ascending order: a strictly higher count replaces, ties keep the
      // smaller language.
      std::string best;
      int64_t best_n = 0;
      for (const auto& [lang, n] : langs) {
        if (n > best_n) {
          best = lang;
          best_n = n;
        }
      }
      primary_lang_->emplace(label, std::move(best));
    }
  }
  auto it = primary_lang_->find(repo);
  return it == primary_lang_->end() ? std::string() : it->second;
}

void Input::BuildModuleIndexes() {
  if (modules_built_) return;
  modules_built_ = true;
  for (const facts::Fact& f : all_) {
    if (f.kind != "module" || f.repo.empty()) continue;
    const std::string label = f.repo.str();
    const std::string_view name = f.name.view();
    module_names_[label].emplace_back(name);

    // Without a slash, find gives npos and the whole name is taken: "src/app" and "src" both give
    // "src".
    const std::string_view top = name.substr(0, name.find('/'));
    if (!top.empty()) top_dirs_[label].insert(facts::NormalizeRepoLabel(top));

    const std::string_view pkg = f.PropString("package_name").view();
    if (pkg.starts_with('@')) {
      // "@acme/web" gives "acme", a bare "@acme" gives the same, and "@/web" leaves an empty scope
      // that is skipped.
      std::string_view scope = pkg.substr(0, pkg.find('/'));
      scope.remove_prefix(1);
      if (!scope.empty()) own_scopes_[label].insert(facts::NormalizeRepoLabel(scope));
    }
  }
  for (auto& [label, names] : module_names_) {
    // Longer names come first, so a scan meets "src/app" before "src"; equal lengths fall back to
    // byte order to keep the result stable.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      if (a.size() != b.size()) return a.size() > b.size();
      return a < b;
    });
  }
}

std::vector<std::string> Input::ModuleNames(std::string_view repo) {
  BuildModuleIndexes();
  auto it = module_names_.find(repo);
  return it == module_names_.end() ? std::vector<std::string>{} : it->second;
}

plugin::StringSet Input::TopDirs(std::string_view repo) {
  BuildModuleIndexes();
  auto it = top_dirs_.find(repo);
  return it == top_dirs_.end() ? plugin::StringSet{} : it->second;
}

plugin::StringSet Input::OwnScopes(std::string_view repo) {
  BuildModuleIndexes();
  auto it = own_scopes_.find(repo);
  return it == own_scopes_.end() ? plugin::StringSet{} : it->second;
}

std::pair<std::string, bool> Input::ReadSource(const facts::Fact& fact) {
  if (!src_) return {"", false};
  const std::string_view key = fact.file.view();
  if (auto it = file_cache_.find(key); it != file_cache_.end()) return {it->second, true};
  // Failed reads are remembered as well, so the reader is not asked again for a path it could not
  // supply.
  if (file_miss_.contains(key)) return {"", false};
  auto [text, found] = src_(fact);
  if (!found) {
    file_miss_.emplace(key);
    return {"", false};
  }
  // The text has been moved into the cache by now, so the result is copied from there.
  auto [pos, _] = file_cache_.emplace(std::string(key), std::move(text));
  return {pos->second, true};
}

}  // namespace tarvo::crossrepo
