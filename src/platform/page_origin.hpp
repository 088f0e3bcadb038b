#pragma once
// Which documents get the page API, and which document a page call comes from.
#include <optional>
#include <string>
#include <string_view>

#include "config/permissions.hpp"

namespace velkor {

// The page that made a call.
struct CallerPage {
  Origin origin;
  std::string url;
};

// Local pages are Local; https pages of the service's host and the maker's bare domain on
// the default port are Remote. Nothing for every other address: a cleartext page could be
// anyone's on the network path, and another port another program's.
std::optional<Origin> page_api_origin(std::string_view url);

// The page behind a call: `document_url` is the address the calling document gave for
// itself, `view_url` the one its web view shows when the call arrives. They differ while
// a new load is under way (the old document still runs but the view names the new one),
// so a call is taken only when the two agree, fragments aside, and the page gets the API.
std::optional<CallerPage> calling_page(std::string_view view_url, std::string_view document_url);

}  // namespace velkor
