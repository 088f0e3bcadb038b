// The URL parser: our code applies the WHATWG rules that curl leaves out (cleaning,
// percent-encoding, host forms, dot segments); curl then serialises the result and
// parses its own serialisation as a transfer will, so the record describes exactly
// the request that the HTTP client sends.
#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "platform/url/url_parts.hpp"
#include "platform/url/url.hpp"

namespace velkor {
namespace {

using namespace url_parts;

// The flags libcurl uses when a transfer parses the URL it was given.
constexpr unsigned transfer_flags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;

// Lets every early error return in through_curl release its handles.
struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Any failure gives an empty string, so a part the URL lacks, such as a host, reads as empty; curl
// allocates the text, so it is freed with curl_free.
std::string get_part(const CurlUrl& handle, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(handle.get(), part, &value, 0) != CURLUE_OK) return {};
  std::string text = value;
  curl_free(value);
  return text;
}

// The default case gives curl's own message.
std::string error_text(CURLUcode code) {
  switch (code) {
    case CURLUE_NO_HOST: return "empty host";
    case CURLUE_BAD_PORT_NUMBER: return "invalid port number";
    case CURLUE_BAD_IPV6:
    case CURLUE_NO_ZONEID: return "invalid IPv6 address";
    case CURLUE_BAD_HOSTNAME: return "invalid domain character";
    case CURLUE_NO_SCHEME: return "relative URL without a base";
    default: return curl_url_strerror(code);  // limits of curl's own that no text above names
  }
}

// Two rounds. The first parse reserialises the candidate, and the second parses that text with the
// flags a transfer uses. When the second serialisation differs from the first, the URL is refused,
// so the record's parts come from the parse that a transfer repeats.
Expected<Url> through_curl(const std::string& candidate) {
  CurlUrl first(curl_url());
  if (!first) return Error{error_text(CURLUE_OUT_OF_MEMORY)};
  if (auto code = curl_url_set(first.get(), CURLUPART_URL, candidate.c_str(), CURLU_NON_SUPPORT_SCHEME)) {
    return Error{error_text(code)};
  }
  std::string text = get_part(first, CURLUPART_URL);
  CurlUrl sent(curl_url());
  if (!sent) return Error{error_text(CURLUE_OUT_OF_MEMORY)};
  if (auto code = curl_url_set(sent.get(), CURLUPART_URL, text.c_str(), transfer_flags)) {
    return Error{error_text(code)};
  }
  if (get_part(sent, CURLUPART_URL) != text) return Error{error_text(CURLUE_MALFORMED_INPUT)};
  return Url{get_part(sent, CURLUPART_SCHEME), get_part(sent, CURLUPART_HOST),
             get_part(sent, CURLUPART_PATH), std::move(text)};
}

// Only ASCII A to Z change, whatever the locale; every other byte is kept.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Path, query and fragment as they follow the host.
std::string encode_tail(std::string_view tail, bool special, std::string& path) {
  // The path runs up to the first '?' or '#'. For example, tail "/a?b#c" gives the path from "/a",
  // query "b" and fragment "c".
  const std::size_t query_at = tail.find_first_of("?#");
  path = normalise_path(tail.substr(0, query_at), special);
  std::string out = path;
  if (query_at == std::string_view::npos) return out;
  std::string_view rest = tail.substr(query_at);
  if (rest.front() == '?') {
    const std::size_t fragment_at = rest.find('#');
    out += '?';
    // The length drops one because the substring starts after '?'; npos passes through as "to the
    // end".
    append_encoded(out, rest.substr(1, fragment_at == std::string_view::npos ? fragment_at : fragment_at - 1),
                   special ? EncodeSet::special_query : EncodeSet::query);
    rest = fragment_at == std::string_view::npos ? std::string_view() : rest.substr(fragment_at);
  }
  // A fragment comes either after a query or straight after the path.
  if (!rest.empty()) {
    out += '#';
    append_encoded(out, rest.substr(1), EncodeSet::fragment);
  }
  return out;
}

// "mailto:…", "javascript:…", "about:blank": no host, the rest kept as written.
Url opaque_url(std::string scheme, std::string_view rest) {
  // Everything before '?' or '#' is the opaque path, encoded with the C0-control set only.
  const std::size_t query_at = rest.find_first_of("?#");
  std::string path;
  append_encoded(path, rest.substr(0, query_at), EncodeSet::c0_control);
  std::string text = scheme + ':' + path;
  if (query_at != std::string_view::npos) {
    // encode_tail always fills this path, but the value is thrown away here.
    std::string no_path;  // the tail starts at its query or fragment
    text += encode_tail(rest.substr(query_at), false, no_path);
  }
  // An opaque URL's host is empty.
  return Url{std::move(scheme), "", std::move(path), std::move(text)};
}

// The split is at the first colon, so a password may itself hold colons. When both parts come out
// empty ("@h", ":@h"), the userinfo is dropped, and an empty password leaves just "user@".
std::string credentials_of(std::string_view userinfo) {
  const std::size_t colon = userinfo.find(':');
  std::string user, password;
  append_encoded(user, userinfo.substr(0, colon), EncodeSet::userinfo);
  if (colon != std::string_view::npos) append_encoded(password, userinfo.substr(colon + 1), EncodeSet::userinfo);
  if (user.empty() && password.empty()) return {};
  return password.empty() ? user + '@' : user + ':' + password + '@';
}

struct HostPort {
  std::string_view host;
  std::string_view port;
};

// A bracketed IPv6 literal keeps its brackets in the host, and only ':' may follow ']'. For
// example, "[::1]:8080" gives host "[::1]" and port "8080". Otherwise the first colon splits the
// host from the port.
Expected<HostPort> split_host_port(std::string_view authority) {
  if (authority.empty() || authority.front() != '[') {
    const std::size_t colon = authority.find(':');
    if (colon == std::string_view::npos) return HostPort{authority, {}};
    return HostPort{authority.substr(0, colon), authority.substr(colon + 1)};
  }
  const std::size_t close = authority.find(']');
  if (close == std::string_view::npos) return Error{"invalid IPv6 address"};
  const std::string_view after = authority.substr(close + 1);
  if (!after.empty() && after.front() != ':') return Error{"invalid IPv6 address"};
  return HostPort{authority.substr(0, close + 1), after.empty() ? after : after.substr(1)};
}

Expected<Url> hierarchical_url(const std::string& scheme, std::string_view rest) {
  const bool special = is_special_scheme(scheme);
  std::string after(rest);
  if (special) {
    // In special URLs a backslash before the query counts as a slash, and any run of
    // slashes may precede the host; a file URL has a host only after exactly two.
    const std::size_t query_at = after.find_first_of("?#");
    // The bound handles npos when there is neither a query nor a fragment.
    for (std::size_t i = 0; i < std::min(query_at, after.size()); ++i) {
      if (after[i] == '\\') after[i] = '/';
    }
    if (scheme != "file") {
      after.erase(0, after.find_first_not_of('/'));
    } else if (after.compare(0, 2, "//") == 0) {
      after.erase(0, 2);
    } else if (after.empty() || after.front() != '/') {
      // A file URL without leading slashes gets one, so its text starts with a path and it has no
      // host.
      after = '/' + after;
    }
  } else {
    // parse_url sends a non-special scheme here only when rest starts with "//".
    after.erase(0, 2);
  }
  const std::string_view whole(after);
  // The authority ends at the first '/', '?' or '#', or at the end.
  const std::size_t authority_end = std::min(whole.find_first_of("/?#"), whole.size());
  std::string_view authority = whole.substr(0, authority_end);

  std::string host;
  std::string port_part;  // ":port" when the URL names a port other than the default
  std::string text = scheme + "://";
  if (scheme == "file") {
    auto parsed = authority.empty() ? Expected<std::string>(std::string()) : parse_host(authority);
    if (!parsed) return Error{parsed.error()};
    if (*parsed != "localhost") host = *parsed;
  } else {
    // The last '@' ends the userinfo: in "a@b@h" the userinfo is "a@b" and the host is "h".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      text += credentials_of(authority.substr(0, at));
      authority.remove_prefix(at + 1);
    }
    auto split = split_host_port(authority);
    if (!split) return Error{split.error()};
    auto parsed = special ? parse_host(split->host) : parse_opaque_host(split->host);
    if (!parsed) return Error{parsed.error()};
    auto port = parse_port(split->port, scheme);
    if (!port) return Error{port.error()};
    host = *parsed;
    if (!port->empty()) port_part = ":" + *port;
  }
  std::string path;
  text += host + port_part + encode_tail(whole.substr(authority_end), special, path);
  // Only special schemes go through curl; other schemes keep the text built here.
  if (!special) return Url{scheme, std::move(host), std::move(path), std::move(text)};
  return through_curl(text);
}

}  // namespace

Expected<Url> parse_url(std::string_view text) {
  if (text.size() > 0xFFFFFFFFu) return Error{"URLs more than 4 GB are not supported"};
  const std::string input = clean_input(text);
  // A scheme length of zero means no scheme was found; rest skips the one character that follows
  // the scheme.
  const std::size_t scheme_end = scheme_length(input);
  if (scheme_end == 0) return Error{"relative URL without a base"};
  std::string scheme = lower_ascii(std::string_view(input).substr(0, scheme_end));
  const std::string_view rest = std::string_view(input).substr(scheme_end + 1);
  if (!is_special_scheme(scheme) && rest.substr(0, 2) != "//") return opaque_url(std::move(scheme), rest);
  return hierarchical_url(scheme, rest);
}

// A reference that has a scheme ignores the base. Otherwise the base text must contain "://", so
// an opaque base refuses every relative reference.
Expected<Url> resolve_url(const Url& base, std::string_view reference) {
  const std::string ref = clean_input(reference);
  if (scheme_length(ref) > 0) return parse_url(ref);
  const std::string& text = base.text;
  const std::size_t authority_at = text.find("://");
  if (authority_at == std::string::npos) return Error{"relative URL without a base"};
  // Each position is clamped to the text's end when its part is missing.
  const std::size_t path_at = std::min(text.find_first_of("/?#", authority_at + 3), text.size());
  const std::size_t query_at = std::min(text.find_first_of("?#", path_at), text.size());
  const std::size_t fragment_at = std::min(text.find('#', path_at), text.size());
  const bool special = is_special_scheme(base.scheme);
  auto is_slash = [special](char c) { return c == '/' || (special && c == '\\'); };

  // "//host/p" keeps only the base's scheme.
  if (ref.size() >= 2 && is_slash(ref[0]) && is_slash(ref[1])) return parse_url(base.scheme + ':' + ref);
  // An absolute path keeps the base's scheme and authority.
  if (!ref.empty() && is_slash(ref[0])) return parse_url(text.substr(0, path_at) + ref);
  // An empty reference also drops the base's fragment; "#f" replaces only the fragment.
  if (ref.empty() || ref[0] == '#') return parse_url(text.substr(0, fragment_at) + ref);
  if (ref[0] == '?') return parse_url(text.substr(0, query_at) + ref);
  const std::string base_path = text.substr(path_at, query_at - path_at);
  const std::size_t last_slash = base_path.rfind('/');
  const std::string directory = last_slash == std::string::npos ? "/" : base_path.substr(0, last_slash + 1);
  return parse_url(text.substr(0, path_at) + directory + ref);
}

}  // namespace velkor
