// The instants of the usage and live-instance files: RFC 3339 text with up
// to nine fractional digits and the zone offset of the process that wrote
// it, the unset instant written as the zero time "0001-01-01T00:00:00Z".
// The reports print a time in the offset stored with it, so the offset
// travels with the instant.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarvo::status {

struct Timestamp {
  using Clock = std::chrono::system_clock;

  std::optional<Clock::time_point> at;  // nullopt: unset
  int offset_seconds = 0;               // east of UTC

  bool set() const { return at.has_value(); }
  // t in the local zone's offset at that instant.
  static Timestamp Local(Clock::time_point t);
};

// "2025-03-07T14:05:09.5+01:00": fraction without trailing zeros, "Z" for
// offset 0; "0001-01-01T00:00:00Z" when unset.
std::string FormatTimestamp(const Timestamp& t);

// The text back; the zero time (and any instant before the clock's range)
// reads as unset. nullopt for a text that is no RFC 3339 instant.
std::optional<Timestamp> ParseTimestamp(std::string_view text);

// "2025-03-07 14:05:09" in the stored offset.
std::string FormatClockTime(const Timestamp& t);

}  // namespace tarvo::status
