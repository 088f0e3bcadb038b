#pragma once
// Fixed values of the program; the addresses come from the build settings.
#include <string_view>

#include "build_config.hpp"

namespace velkor {

inline constexpr std::string_view product_name = "Velkor";
inline constexpr std::string_view app_version = VELKOR_VERSION;
inline constexpr std::string_view user_agent = "VELKOR-Desktop/" VELKOR_VERSION;
inline constexpr std::string_view eutils_host = "eutils.ncbi.nlm.nih.gov";

// The platform whose entry of the update information this build reads and whose
// installer it downloads.
#if defined(_WIN32)
inline constexpr std::string_view platform_key = "win";
#elif defined(__linux__)
inline constexpr std::string_view platform_key = "linux";
#else
#error "no installer is published for this platform"
#endif

inline constexpr std::string_view site_url = build::site_url;
inline constexpr std::string_view service_host = build::service_host;
inline constexpr std::string_view main_site_url = build::main_site_url;
inline constexpr std::string_view bare_domain = build::bare_domain;
inline constexpr std::string_view app_identifier = build::app_identifier;
inline constexpr std::string_view maker_name = build::maker_name;

}  // namespace velkor
