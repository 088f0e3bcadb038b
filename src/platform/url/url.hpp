#pragma once
// The parsed form of a web address, as the HTTP client will send it.
#include <string>
#include <string_view>

#include "util/expected.hpp"

namespace velkor {

struct Url {
  std::string scheme;  // lower case, without the colon
  std::string host;    // lower-case ASCII domain, dotted IPv4 or bracketed IPv6; empty when none
  std::string path;    // percent-encoded, "." and ".." segments resolved
  std::string text;    // the whole URL as it is sent
};

// Parses an absolute URL. On failure the error is a short English text such as
// "relative URL without a base" or "invalid port number".
Expected<Url> parse_url(std::string_view text);

// Resolves a reference (such as a redirect's Location) against a parsed URL; an
// absolute reference is parsed on its own.
Expected<Url> resolve_url(const Url& base, std::string_view reference);

}  // namespace velkor
