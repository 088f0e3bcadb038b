#include "updater/update_info.hpp"

#include "config/constants.hpp"
#include "platform/shell.hpp"
#include "util/text.hpp"

namespace velkor {
namespace {

// The member `key` of `value` when `value` is an object that has it.
const Json* member(const Json* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return nullptr;
  auto it = value->find(std::string(key));
  return it == value->end() ? nullptr : &*it;
}

// A JSON number written without fraction, exponent or minus sign, at most 2^64 - 1:
// the parser keeps exactly these as unsigned (-0 is signed, larger ones are floating).
const Json* whole_number(const Json* value) {
  return value != nullptr && value->is_number_unsigned() ? value : nullptr;
}

const Json* string_value(const Json* value) {
  return value != nullptr && value->is_string() ? value : nullptr;
}

// The first of the two that counts, else null.
const Json* first_of(const Json* preferred, const Json* fallback) {
  return preferred != nullptr ? preferred : fallback;
}

}  // namespace

std::string update_info_url() { return std::string(site_url) + "/api/desktop/info"; }

std::string installer_url() {
  return std::string(site_url) + "/api/desktop/download?platform=" + std::string(platform_key);
}

Expected<UpdateInfo> read_update_info(std::string_view body) {
  // The parser would skip a byte-order mark and stop at a NUL byte as if the text ended
  // there; neither belongs in a JSON document.
  if (body.starts_with("\xEF\xBB\xBF") || body.find('\0') != std::string_view::npos)
    return Error{std::string(undecodable_body)};
  const Json document = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return Error{std::string(undecodable_body)};

  // A member of anything but an object is missing, so a "data", "platforms" or platform
  // entry of another type counts as absent.
  const Json* data = member(&document, "data");
  const Json* version = string_value(member(data, "version"));
  if (version == nullptr) return Error{std::string(no_version_info)};
  const Json* entry = member(member(data, "platforms"), platform_key);

  UpdateInfo info;
  info.version = version->get<std::string>();
  if (const Json* notes = first_of(string_value(member(entry, "releaseNotes")),
                                   string_value(member(data, "releaseNotes"))))
    info.notes = std::string(trim_white_space(notes->get_ref<const std::string&>()));
  if (const Json* size = first_of(whole_number(member(entry, "fileSize")), whole_number(member(data, "fileSize"))))
    info.file_size = size->get<std::uint64_t>();
  info.download_url = installer_url();
  return info;
}

}  // namespace velkor
