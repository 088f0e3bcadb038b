/*
 * Fixes the program's self-description at start-up. The built-in version is parsed by a Semantic
 * Versioning reader that strips build metadata first and then the pre-release. The result is put
 * together with the configuration record, the icon, the page store and the permission tables. The
 * icon-bitmap conversion is kept beside them.
 */
#include "config/app_context.hpp"

#include <algorithm>
#include <charconv>

#include "config/constants.hpp"
#include "util/fatal.hpp"

namespace velkor {
namespace {

// A numeric identifier: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> numeric_part(std::string_view s) {
  // "0" passes but "01" does not; an empty part such as the middle of "1..2" is refused too.
  if (s.empty() || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Trailing text as in "1a", or a value past 2^64-1, which from_chars reports as out of range,
  // both count as invalid.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty; numeric ones without leading zeros
// when `numeric_rule` holds (pre-release).
bool valid_identifiers(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view id = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      bool digit = c >= '0' && c <= '9';
      all_digits = all_digits && digit;
      if (!digit && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-') return false;
    }
    // Only an all-digit identifier is held to this: "01" is refused, but "01a" passes.
    if (numeric_rule && all_digits && id.size() > 1 && id.front() == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Expected<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion v;
  // The first '+' splits off the build metadata before any '-' is sought, so a dash inside the
  // metadata of "1.0.0-rc+b-1" never reaches the pre-release.
  if (size_t plus = text.find('+'); plus != text.npos) {
    v.build = text.substr(plus + 1);
    if (!valid_identifiers(v.build, false)) return Error{"invalid build metadata"};
    text = text.substr(0, plus);
  }
  // The first '-' of what remains starts the pre-release, so "1.0.0-rc-1" gives the pre-release
  // "rc-1".
  if (size_t dash = text.find('-'); dash != text.npos) {
    v.pre_release = text.substr(dash + 1);
    if (!valid_identifiers(v.pre_release, true)) return Error{"invalid pre-release"};
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (size_t i = 0; i < 3; ++i) {
    size_t dot = i < 2 ? text.find('.') : text.npos;
    if (i < 2 && dot == text.npos) return Error{"expected major.minor.patch"};
    auto n = numeric_part(text.substr(0, dot));
    if (!n) return Error{"invalid version number"};
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::vector<std::uint8_t> icon_pixels_from_bitmaps(std::vector<std::uint8_t> color,
                                                   std::span<const std::uint8_t> mask) {
  // Whole 4-byte pixels only; any trailing bytes are returned unchanged.
  const size_t pixels = color.size() / 4;
  bool all_transparent = true;
  for (size_t i = 0; i < pixels; ++i) all_transparent = all_transparent && color[i * 4 + 3] == 0;
  if (all_transparent) {
    // A short mask leaves the pixels past its end with alpha 0.
    const size_t both = std::min(pixels, mask.size() / 4);
    for (size_t i = 0; i < both; ++i) color[i * 4 + 3] = mask[i * 4] == 0 ? 255 : 0;
  }
  // Swapping bytes 0 and 2 turns B, G, R, A into R, G, B, A.
  for (size_t i = 0; i < pixels; ++i) std::swap(color[i * 4], color[i * 4 + 2]);
  return color;
}

AppContext build_app_context(PageStore pages) {
  ConfigRecord config{std::string(product_name), std::string(app_version),
                      std::string(app_identifier)};
  auto version = parse_semantic_version(app_version);
  // The version is a build-time constant, so a parse failure means the build itself is wrong;
  // nothing can recover at run time.
  if (!version) fatal("the built-in version does not parse: " + version.error());
  PackageDetails package{"Velkor", *version, std::string(maker_name), "Velkor 基因检索桌面端",
                         "velkor-desktop"};
  return AppContext{std::move(config), std::move(package), builtin_icon_png(), std::move(pages),
                    make_permission_tables()};
}

}  // namespace velkor
