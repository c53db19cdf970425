/*
 * Keeps one collector pointer per thread; each collector saves the pointer it replaces and
 * restores it, so collectors must end in reverse order of opening.
 */
#include "internal/base/damaged_files.h"

namespace tarvo::base {

namespace {

thread_local std::vector<DamagedFile>* current = nullptr;

}  // namespace

CollectDamagedFiles::CollectDamagedFiles(std::vector<DamagedFile>& into) : previous_(current) { current = &into; }

CollectDamagedFiles::~CollectDamagedFiles() { current = previous_; }

void ReportDamagedFile(DamagedFile file) {
  if (current != nullptr) current->push_back(std::move(file));
}

}  // namespace tarvo::base
