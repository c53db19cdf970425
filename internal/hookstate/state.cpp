// Reading and writing the state file's JSON.
#include <time.h>

#include <nlohmann/json.hpp>

#include "internal/base/format.h"
#include "internal/base/fs.h"
#include "internal/base/json_writer.h"
#include "internal/base/path.h"
#include "internal/hookstate/hookstate.h"

namespace tarvo::hookstate {
namespace {

using nlohmann::json;

// decodeStamp compares with this text before it parses, so a stamp written this way reads back as
// a default Stamp.
constexpr std::string_view kZeroText = "0001-01-01T00:00:00Z";

// The offset of an RFC 3339 text that parsed: "Z" or "+hh:mm" at its end.
int32_t offsetOf(std::string_view text) {
  // The length test also keeps size() - 6 below from wrapping around on a short text.
  if (text.empty() || text.back() == 'Z' || text.back() == 'z' || text.size() < 6) return 0;
  const std::string_view tail = text.substr(text.size() - 6);
  const int hours = (tail[1] - '0') * 10 + (tail[2] - '0');
  const int minutes = (tail[4] - '0') * 10 + (tail[5] - '0');
  // Seconds east of UTC: "+05:30" gives (5 * 60 + 30) * 60 = 19800, and "-05:30" gives -19800.
  const int32_t east = (hours * 60 + minutes) * 60;
  return tail[0] == '-' ? -east : east;
}

// A JSON null succeeds and leaves out as it was, as in the other decoders here; any other
// non-string fails.
bool decodeStamp(const json& v, Stamp& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  const std::string& text = v.get_ref<const std::string&>();
  if (text == kZeroText) {
    out = Stamp{};
    return true;
  }
  auto t = base::parse_rfc3339(text);
  if (!t) return false;
  // Fractions of a second are dropped towards the earlier second, since Text prints whole seconds
  // only.
  out.at = std::chrono::floor<std::chrono::seconds>(*t);
  out.utc_offset = offsetOf(text);
  return true;
}

bool decodeString(const json& v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// The JSON library holds a parsed non-negative integer as unsigned, so ordinary counts take the
// first branch. The bound stops a value such as 9223372036854775808 from turning negative in the
// cast. Negative integers are accepted; fractions such as 1.5 fail.
bool decodeCount(const json& v, int64_t& out) {
  if (v.is_null()) return true;
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    out = v.get<int64_t>();
    return true;
  }
  if (!v.is_number_integer()) return false;
  out = v.get<int64_t>();
  return true;
}

// Unknown keys are skipped, because ok stays true for them. One known key with a value of the
// wrong type fails the record, and through decodeState the whole file.
bool decodeRecord(const json& v, Record& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    bool ok = true;
    if (k == "first_fired") {
      ok = decodeStamp(*it, out.first_fired);
    } else if (k == "last_fired") {
      ok = decodeStamp(*it, out.last_fired);
    } else if (k == "count") {
      ok = decodeCount(*it, out.count);
    } else if (k == "last_outcome") {
      ok = decodeString(*it, out.last_outcome);
    } else if (k == "last_reason") {
      ok = decodeString(*it, out.last_reason);
    } else if (k == "last_session") {
      ok = decodeString(*it, out.last_session);
    }
    if (!ok) return false;
  }
  return true;
}

bool decodeState(const json& v, State& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    bool ok = true;
    if (k == "installed_at") {
      ok = decodeStamp(*it, out.installed_at);
    } else if (k == "hook_command") {
      ok = decodeString(*it, out.hook_command);
    } else if (k == "events") {
      if (it->is_null()) continue;
      if (!it->is_object()) return false;
      for (auto e = it->begin(); e != it->end(); ++e) {
        // The entry is made before its record is decoded, so an event whose value is null still
        // appears in the map, with a default record.
        if (!decodeRecord(*e, out.events[e.key()])) return false;
      }
    }
    if (!ok) return false;
  }
  return true;
}

// The two stamps and the count are written even when unset. The three texts are left out when
// empty, and decodeRecord then leaves those fields at their defaults.
void writeRecord(base::JsonWriter& w, const Record& r) {
  w.begin_object();
  w.field("first_fired", r.first_fired.Text());
  w.field("last_fired", r.last_fired.Text());
  w.field("count", r.count);
  w.field_omitempty("last_outcome", r.last_outcome);
  w.field_omitempty("last_reason", r.last_reason);
  w.field_omitempty("last_session", r.last_session);
  w.end_object();
}

}  // namespace

// Shifts the instant by its offset and splits the result as if it were UTC. The epoch with offset
// -19800 falls on the day before, 66600 seconds in, and prints as 1969-12-31T18:30:00-05:30.
std::string Stamp::Text() const {
  using namespace std::chrono;
  const sys_seconds local = at + seconds(utc_offset);
  const sys_days day = floor<days>(local);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> clock(local - day);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  if (utc_offset == 0) return out + "Z";
  // The sign is printed separately, so the divisions work on a positive number: 19800 / 3600 is 5
  // and 19800 / 60 % 60 is 30.
  const int32_t east = utc_offset < 0 ? -utc_offset : utc_offset;
  return out + fmt::format("{}{:02d}:{:02d}", utc_offset < 0 ? '-' : '+', east / 3600, east / 60 % 60);
}

// If the local time lookup fails, the offset keeps its default and the instant is still right.
Stamp Stamp::Local(std::chrono::system_clock::time_point t) {
  Stamp s;
  s.at = std::chrono::floor<std::chrono::seconds>(t);
  const time_t secs = static_cast<time_t>(s.at.time_since_epoch().count());
  struct tm tm {};
  if (::localtime_r(&secs, &tm) != nullptr) s.utc_offset = static_cast<int32_t>(tm.tm_gmtoff);
  return s;
}

// An entry alone is not enough: a record read from null exists but has not counted a firing.
bool State::Fired(std::string_view event) const {
  const Record* r = Get(event);
  return r != nullptr && r->count > 0;
}

// The pointer leads into this State's own map, so it must not outlive the State or the entry.
const Record* State::Get(std::string_view event) const {
  auto it = events.find(std::string(event));
  return it == events.end() ? nullptr : &it->second;
}

void WriteJSON(base::JsonWriter& w, const State& s) {
  w.begin_object();
  w.field("installed_at", s.installed_at.Text());
  if (!s.events.empty()) {
    w.key("events");
    w.begin_object();
    for (const auto& [event, record] : s.events) {
      w.key(event);
      writeRecord(w, record);
    }
    w.end_object();
  }
  w.field_omitempty("hook_command", s.hook_command);
  w.end_object();
}

std::string Encode(const State& s) {
  std::string out;
  base::JsonWriter w(out, base::JsonStyle::Indented);
  WriteJSON(w, s);
  out.push_back('\n');
  return out;
}

// The most bytes of a firing record read: far more than any record holds.
constexpr size_t kRecordReadLimit = size_t{1} << 20;

// Every failure gives a default State, whether the file is absent, unreadable, not JSON or of the
// wrong shape. Callers can't tell these apart: mutate then starts from an empty state, and
// ShouldReport finds no record and lets a non-empty reason through.
State Load(const std::string& dir) {
  if (dir.empty()) return {};
  auto text = base::read_regular_file(base::path::join(dir, kFileName), kRecordReadLimit);
  if (!text) return {};
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
  json doc = json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return {};
  State s;
  // decodeState fills s as it goes, so a failure returns a fresh State and not the half-filled
  // one.
  if (!decodeState(doc, s)) return {};
  return s;
}

}  // namespace tarvo::hookstate
