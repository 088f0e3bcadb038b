// Any text that passes the relay's URL rules must make the client connect to the
// E-utilities host and ask for a path under the E-utilities prefix: checked against
// curl's own reading of the text that is sent, against an independent reading of it,
// and by parsing the text again.
#include <curl/curl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/constants.hpp"
#include "relay/ncbi_fetch.hpp"

namespace {

void require(bool condition, const char* what, const std::string& text) {
  if (condition) return;
  std::fprintf(stderr, "%s: %s\n", what, text.c_str());
  std::abort();
}

std::string curl_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK) return "<none>";
  std::string text = value;
  curl_free(value);
  return text;
}

// One pass suffices: a decoded "." cannot be part of another "%2e".
bool is_dot_segment(std::string_view segment) {
  std::string decoded;
  for (std::size_t at = 0; at < segment.size(); ++at) {
    const std::string_view three = segment.substr(at, 3);
    if (three == "%2e" || three == "%2E") {
      decoded += '.';
      at += 2;
    } else {
      decoded += segment[at];
    }
  }
  return decoded == "." || decoded == "..";
}

// Reads the sent text by hand: "https://", optional user information, the host, an
// optional port, then the path up to the query or fragment.
void check_by_hand(const std::string& text) {
  for (unsigned char c : text) require(c > 0x20 && c < 0x7f, "unencoded byte in the sent text", text);
  require(text.find('\\') == std::string::npos || text.find_first_of("?#") < text.find('\\'),
          "backslash before the query", text);
  require(text.rfind("https://", 0) == 0, "scheme", text);
  const std::size_t authority_end = text.find_first_of("/?#", 8);
  require(authority_end != std::string::npos && text[authority_end] == '/', "no path", text);
  std::string authority = text.substr(8, authority_end - 8);
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  const std::size_t colon = authority.find(':');
  require(authority.substr(0, colon) == velkor::eutils_host, "host", text);
  if (colon != std::string::npos) {
    require(authority.find_first_not_of("0123456789", colon + 1) == std::string::npos, "port", text);
  }
  const std::string path = text.substr(authority_end, text.find_first_of("?#", authority_end) - authority_end);
  require(path.rfind(velkor::ncbi_path_prefix, 0) == 0, "path prefix", text);
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    require(!is_dot_segment(path.substr(start, end - start)), "dot segment left in the path", text);
    start = end + 1;
  }
}

// Reads the text as libcurl does when a transfer starts.
void check_by_curl(const velkor::Url& url) {
  CURLU* handle = curl_url();
  require(curl_url_set(handle, CURLUPART_URL, url.text.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) ==
              CURLUE_OK,
          "curl refuses the sent text", url.text);
  require(curl_part(handle, CURLUPART_SCHEME) == "https", "curl scheme", url.text);
  require(curl_part(handle, CURLUPART_HOST) == velkor::eutils_host, "curl host", url.text);
  require(curl_part(handle, CURLUPART_PATH) == url.path, "curl path", url.text);
  curl_url_cleanup(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto checked = velkor::check_ncbi_url(input);
  if (!checked.ok()) return 0;
  check_by_curl(*checked);
  check_by_hand(checked->text);
  auto again = velkor::check_ncbi_url(checked->text);
  require(again.ok() && again->text == checked->text && again->path == checked->path, "not stable", checked->text);
  return 0;
}
