#pragma once
// Everything the program tells the shell about itself, fixed at build time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/page_store.hpp"
#include "config/permissions.hpp"
#include "util/expected.hpp"

namespace velkor {

struct ConfigRecord {
  std::string product_name;
  std::string version;
  std::string identifier;
  bool global_page_api = true;
  // Nothing reads it: it states that the local pages are served without a content-security policy.
  bool content_policy = false;
};

struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  bool operator==(const SemanticVersion&) const = default;
};

// Semantic Versioning 2.0.0.
Expected<SemanticVersion> parse_semantic_version(std::string_view text);

// Nothing reads it on this platform; it is the package's own description, kept with the rest.
struct PackageDetails {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct AppContext {
  ConfigRecord config;
  PackageDetails package;
  std::span<const unsigned char> icon_png;  // empty when the program carries none
  PageStore pages;
  PermissionTables permissions;
};

// The PNG window icon compiled into the program.
std::span<const unsigned char> builtin_icon_png();

AppContext build_app_context(PageStore pages);

// Not called here, where the icon is a PNG: the Windows icon's bitmap rules, kept and tested.
// Icon pixels from a 32-bit colour bitmap and its mask (both B, G, R, A, top-down),
// as a Windows icon gives them: when every colour alpha is 0 the mask decides the
// transparency (opaque where the mask's first byte is 0); then B and R are swapped.
std::vector<std::uint8_t> icon_pixels_from_bitmaps(std::vector<std::uint8_t> color,
                                                   std::span<const std::uint8_t> mask);

}  // namespace velkor
