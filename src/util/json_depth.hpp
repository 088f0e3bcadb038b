#pragma once
#include <cstddef>
#include <string_view>

namespace velkor {

// True when no array or object in the JSON text lies more than `limit` levels deep
// (a flat array is one level). Reads the text once, without parsing or recursion, so a
// message can be refused before anything walks its value; brackets inside strings do
// not count. Says nothing about whether the text is valid JSON.
bool json_nesting_within(std::string_view text, std::size_t limit);

}  // namespace velkor
