// Whatever body the service sends, the update-information reader ends in a document or
// in one of its two failure texts, and every version text has an order: no crash, no
// hang, no exception. The input is read both as a body and as a version text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/constants.hpp"
#include "updater/update_info.hpp"
#include "updater/version.hpp"
#include "util/text.hpp"

namespace {

void require(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

// The order is a total preorder over texts: reflexive and antisymmetric.
void check_order(std::string_view version) {
  require(velkor::compare_versions(version, version) == std::strong_ordering::equal, "not reflexive", version);
  const auto forward = velkor::compare_versions(version);
  const auto backward = velkor::compare_versions(velkor::app_version, version);
  require(forward == (0 <=> backward), "not antisymmetric", version);
  // Appended, not "v" + ...: GCC 12 at -O3 reports a false -Wrestrict on the operator
  // (GCC bug 105329).
  require(velkor::compare_versions(std::string("v").append(version)) == forward, "prefix counts", version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto info = velkor::read_update_info(input);
  if (info) {
    require(velkor::is_valid_utf8(info->version) && velkor::is_valid_utf8(info->notes), "invalid UTF-8 kept", input);
    require(velkor::trim_white_space(info->notes) == info->notes, "notes not trimmed", input);
    require(info->download_url == velkor::installer_url(), "installer address taken from the document", input);
    check_order(info->version);
  } else {
    require(info.error() == velkor::undecodable_body || info.error() == velkor::no_version_info,
            "unexpected failure text", input);
  }
  check_order(input);
  return 0;
}
