/*
 * Adapts an extraction engine to the interface the dashboard server reads from, by passing calls
 * on to the engine it refers to, which must outlive it.
 */
#include "pkg/dashboard/served_engine.h"

#include "internal/engine/engine.h"
#include "internal/engine/receipts.h"

namespace tarvo::dashboard {

std::string ServedEngine::ActiveRepo() const {
  // Fetched once, so the null test and the read of repo_path use the same snapshot.
  const auto snapshot = eng_.Snapshot();
  return snapshot ? snapshot->meta.repo_path : std::string();
}

engine::DashboardState ServedEngine::DashboardState() const { return eng_.DashboardState(); }

base::Result<std::string> ServedEngine::GetArtifact(std::string_view name) const { return eng_.GetArtifact(name); }

std::string ServedEngine::OutputDir(std::string_view repo_path) const { return eng_.OutputDir(repo_path); }

}  // namespace tarvo::dashboard
