#pragma once
// How a published version compares with the running one. Pure functions; every text,
// the empty one included, has an order.
#include <compare>
#include <cstdint>
#include <string_view>

namespace velkor {

// The published version's order relative to `running` (the program's own version).
// Parts split at ".", "+" and "-" are compared as numbers; a missing part counts as 0.
std::strong_ordering compare_versions(std::string_view published);
std::strong_ordering compare_versions(std::string_view published, std::string_view running);

// The text without its leading "v" and "V" characters.
std::string_view trim_version_prefix(std::string_view text);

// The part's value when it is one or more ASCII digits within the signed 64-bit
// range (leading zeros allowed), else 0.
std::int64_t parse_version_part(std::string_view part);

}  // namespace velkor
