/*
 * Orders version texts numerically, part by part. Each side loses its leading v's and splits into
 * parts at ".", "+" and "-". The parts are then compared as integers, with the shorter list padded
 * with zeros.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "config/constants.hpp"

namespace velkor {
namespace {

// Every separator ends a part, so "" gives one empty part and "1..7" three parts.
std::vector<std::int64_t> version_parts(std::string_view text) {
  std::vector<std::int64_t> parts;
  for (;;) {
    const std::size_t end = text.find_first_of(".+-");
    parts.push_back(parse_version_part(text.substr(0, end)));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::strong_ordering compare_versions(std::string_view published) {
  return compare_versions(published, app_version);
}

std::strong_ordering compare_versions(std::string_view published, std::string_view running) {
  const auto left = version_parts(trim_version_prefix(published));
  const auto right = version_parts(trim_version_prefix(running));
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    // Padding with zeros makes "1.2" equal "1.2.0". A non-numeric part such as "rc1" counts as 0,
    // so "1.2-rc1" also equals "1.2", and "v1.10" comes after "1.9" since 10 > 9.
    const std::int64_t a = i < left.size() ? left[i] : 0;
    const std::int64_t b = i < right.size() ? right[i] : 0;
    if (a != b) return a <=> b;
  }
  return std::strong_ordering::equal;
}

std::string_view trim_version_prefix(std::string_view text) {
  const std::size_t first = text.find_first_not_of("vV");
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::int64_t parse_version_part(std::string_view part) {
  if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  // A run of digits too large for int64 makes from_chars report out of range, and the part then
  // counts as 0.
  return error == std::errc() && end == part.data() + part.size() ? value : 0;
}

}  // namespace velkor
