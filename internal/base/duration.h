// Reading time spans written the way users write them in flags and
// configuration: "300ms", "-1.5h", "2h45m", "1h2m3.5s".
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tarvo::base {

// A signed sequence of decimal numbers, each with an optional fraction and
// a unit suffix (ns, us, µs, ms, s, m, h); "0" alone needs no unit. Fraction
// digits past what 63 bits can hold are ignored. nullopt for anything else
// and for spans that do not fit in int64 nanoseconds.
std::optional<std::chrono::nanoseconds> parse_go_duration(std::string_view s);

}  // namespace tarvo::base
