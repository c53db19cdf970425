/*
 * Names the cache file and writes the record kept in it. WriteState encodes the whole record in
 * memory through EncodeState and hands it to one atomic write, so a reader does not meet half a
 * record.
 */
#include <time.h>

#include <fmt/format.h>

#include "internal/base/atomic_file.h"
#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/path.h"
#include "internal/updatecheck/updatecheck.h"

namespace tarvo::updatecheck {
namespace {

// RFC 3339 in local time with its offset, whole seconds: "Z" for UTC.
std::string LocalStamp(std::chrono::system_clock::time_point t) {
  const time_t secs = std::chrono::system_clock::to_time_t(t);
  struct tm tm {};
  localtime_r(&secs, &tm);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900, tm.tm_mon + 1,
                                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Seconds east of UTC, negative to the west.
  const long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  // The sign is split off so that both divisions work on a positive number: -12600 gives 12600 /
  // 3600 = 3 and 1800 / 60 = 30, written "-03:30".
  const long a = off < 0 ? -off : off;
  return out + fmt::format("{}{:02d}:{:02d}", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
}

}  // namespace

base::Result<std::string> CachePath() {
  auto home = base::home_dir();
  if (!home) return home.error();
  return base::path::join(*home, ".tarvo", "update.json");
}

std::string EncodeState(const State& state) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  w.begin_object();
  // Flooring drops the fraction, so the stored time is never later than the real one.
  w.field("checked_at", LocalStamp(std::chrono::floor<std::chrono::seconds>(state.checked_at)));
  w.field("version", state.manifest.version);
  if (!state.manifest.extractor_version.empty()) w.field("extractor_version", state.manifest.extractor_version);
  w.end_object();
  out.push_back('\n');
  return out;
}

base::Status WriteState(const std::string& path, const State& state) {
  return base::write_file_atomic(path, EncodeState(state), 0600);
}

}  // namespace tarvo::updatecheck
