#pragma once
// Pieces of the URL parser that need no curl: the cleaning, percent-encoding and
// host rules of the WHATWG URL Standard that curl's URL API does not apply itself.
#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace velkor::url_parts {

// Which characters a part of the URL percent-encodes.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

void append_encoded(std::string& out, std::string_view in, EncodeSet set);

// Leading and trailing C0 controls and spaces removed, tabs and line breaks dropped.
std::string clean_input(std::string_view text);

// The length of a leading "scheme:" (without the colon), or 0 when there is none.
std::size_t scheme_length(std::string_view text);

bool is_special_scheme(std::string_view scheme);
// The scheme's default port, or -1 when it has none.
int default_port(std::string_view scheme);

// Splits the path into segments, encodes them and resolves "." and ".." segments,
// including their percent-encoded spellings. `raw` is empty or begins with '/'.
std::string normalise_path(std::string_view raw, bool special);

// The host as a special URL serialises it: a lower-case ASCII domain, a dotted IPv4
// address or a bracketed IPv6 address. Fails with the parser's error texts.
Expected<std::string> parse_host(std::string_view raw);

// The host of a URL with another scheme: kept as written, only percent-encoded.
Expected<std::string> parse_opaque_host(std::string_view raw);

// The port digits as serialised: empty for none or for the scheme's default port.
Expected<std::string> parse_port(std::string_view raw, std::string_view scheme);

}  // namespace velkor::url_parts
