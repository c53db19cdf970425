/*
 * Tells from a file's path how its code comes to run, such as on a request, in a job or as a
 * one-off task. The lookup first cuts the path down to a known root directory, then takes the
 * first matching row of a prefix table, and falls back to a shared surface when either step finds
 * nothing. A separate function turns such a surface, together with a finding, into a confidence
 * figure.
 */
#include <array>
#include <string_view>

#include "internal/explainers/queryloops/internal.h"

namespace tarvo::explainers::queryloops {
namespace {

struct qlSurfaceRow {
  // Has to begin with one of kQlRoots, since a path reaches the table only once it starts with a
  // root. An empty prefix would match every path and hide the rows after it.
  std::string_view prefix;
  qlSurface surface;
};

constexpr std::string_view kQlRequest = "runs on the request path";
constexpr std::string_view kQlJob = "runs as a background job";
constexpr std::string_view kQlImport = "runs as an import job";
constexpr std::string_view kQlAdmin = "runs as an admin action";
constexpr std::string_view kQlDevHelper = "runs as a development helper";

// The first row whose prefix the rooted path begins with wins, so the
// narrower prefixes come before the wider ones they share a start with.
constexpr std::array<qlSurfaceRow, 26> kQlSurfaceRows{{
    {"spec/", {"test", "", false, true}},
    {"test/", {"test", "", false, true}},
    {"db/migrate/", {"task", "runs once, in a migration", true, false}},
    {"db/seeds", {"task", "runs once, as a seed", true, false}},
    {"lib/tasks/", {"task", "runs as a one-off task", true, false}},
    {"app/tasks/", {"task", "runs as a one-off maintenance task", true, false}},
    {"lib/development", {"task", kQlDevHelper, true, false}},
    {"app/services/development/", {"task", kQlDevHelper, true, false}},
    {"app/controllers/", {"request", kQlRequest, false, false}},
    {"app/graphql/", {"request", kQlRequest, false, false}},
    {"app/resources/", {"request", kQlRequest, false, false}},
    {"app/serializers/", {"request", kQlRequest, false, false}},
    {"app/presenters/", {"request", kQlRequest, false, false}},
    {"app/channels/", {"request", kQlRequest, false, false}},
    {"app/mcp_public_tools/", {"request", kQlRequest, false, false}},
    {"app/policies/", {"request", kQlRequest, false, false}},
    {"app/helpers/", {"request", kQlRequest, false, false}},
    {"app/views/", {"request", kQlRequest, false, false}},
    {"app/components/", {"request", kQlRequest, false, false}},
    {"app/jobs/", {"job", kQlJob, false, false}},
    {"app/workers/", {"job", kQlJob, false, false}},
    {"app/mailers/", {"job", kQlJob, false, false}},
    {"app/importers/", {"job", kQlImport, false, false}},
    {"lib/imports/", {"job", kQlImport, false, false}},
    {"app/avo/", {"admin", kQlAdmin, false, false}},
    {"app/admin/", {"admin", kQlAdmin, false, false}},
}};

constexpr qlSurface kQlShared{"shared", "runs wherever it is called from", false, false};

// The trailing slash keeps a directory such as application/ from passing for app/.
constexpr std::array<std::string_view, 5> kQlRoots{"app/", "lib/", "db/", "spec/", "test/"};

bool qlRooted(std::string_view path) {
  for (std::string_view root : kQlRoots) {
    if (path.starts_with(root)) return true;
  }
  return false;
}

}  // namespace

qlSurface surfaceOf(std::string_view path) {
  // A file of a union (or of a nested app) carries directories before the
  // Rails root; the surface is read from the root on.
  while (!qlRooted(path)) {
    // Each round drops one leading directory: engines/billing/app/jobs/sync.rb loses two and
    // matches the app/jobs/ row. The leftmost root wins, so lib/app/jobs/x.rb stays whole and ends
    // up shared.
    const size_t slash = path.find('/');
    if (slash == std::string_view::npos) return kQlShared;
    path.remove_prefix(slash + 1);
  }
  for (const qlSurfaceRow& row : kQlSurfaceRows) {
    if (path.starts_with(row.prefix)) return row.surface;
  }
  return kQlShared;
}

double qlConfidence(const qlFinding& f, const qlSurface& surface) {
  // Either condition alone gives 0.5, and both together lower it no further.
  return surface.oneOff || f.weak ? 0.5 : 0.8;
}

}  // namespace tarvo::explainers::queryloops
