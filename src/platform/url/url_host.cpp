// Host rules of special URLs: percent-decoding, IDNA, forbidden characters and the
// IPv4 and IPv6 forms, so that the host is compared and sent in one canonical spelling.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <unicode/uidna.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/url/url_parts.hpp"

namespace velkor::url_parts {
namespace {

std::string percent_decode(std::string_view in) {
  if (in.size() > static_cast<std::size_t>(INT_MAX)) return std::string(in);
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, in.data(), static_cast<int>(in.size()), &length);
  if (decoded == nullptr) return std::string(in);
  std::string out(decoded, static_cast<std::size_t>(length));
  curl_free(decoded);
  return out;
}

bool is_forbidden_domain_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

std::vector<std::string_view> split_labels(std::string_view host) {
  std::vector<std::string_view> labels;
  for (;;) {
    const std::size_t dot = host.find('.');
    labels.push_back(host.substr(0, dot));
    if (dot == std::string_view::npos) return labels;
    host.remove_prefix(dot + 1);
  }
}

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal ("0x").
// Values above 2^32 are reported as 2^32, which every caller refuses.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  if (part.empty()) return value;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, radix);
  if (end != part.data() + part.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range || value > (std::uint64_t{1} << 32)) value = std::uint64_t{1} << 32;
  return value;
}

bool ends_in_number(std::string_view host) {
  auto labels = split_labels(host);
  if (labels.back().empty() && labels.size() > 1) labels.pop_back();
  const std::string_view last = labels.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

Expected<std::string> parse_ipv4(std::string_view host) {
  const Error invalid{"invalid IPv4 address"};
  auto parts = split_labels(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return invalid;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return invalid;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return invalid;
  }
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return invalid;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xff) + '.' +
         std::to_string((address >> 8) & 0xff) + '.' + std::to_string(address & 0xff);
}

// Lower-case hexadecimal pieces with the first longest run of two or more zero
// pieces written as "::".
Expected<std::string> parse_ipv6(std::string_view inside) {
  const std::string text(inside);
  unsigned char bytes[16];
  if (inet_pton(AF_INET6, text.c_str(), bytes) != 1) return Error{"invalid IPv6 address"};
  std::uint16_t pieces[8];
  for (int i = 0; i < 8; ++i) pieces[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_length) best_start = i, best_length = j - i;
    i = j == i ? i + 1 : j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (pieces[i] >> shift) & 0xf;
      if (digit != 0 || started || shift == 0) out += hex[digit], started = true;
    }
    if (i != 7) out += ':';
  }
  return out + "]";
}

bool needs_idna(std::string_view host) {
  for (char c : host) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  for (auto label : split_labels(host)) {
    if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
        label[2] == '-' && label[3] == '-') {
      return true;
    }
  }
  return false;
}

// "Domain to ASCII" of the URL Standard: UTS #46 non-transitional processing with the
// bidi and joiner checks, without STD3 rules, hyphen checks or DNS lengths. WebKit reads
// hosts through this same ICU call with these same settings, so a host it loads is read
// here as it loads it. libidn2 cannot stand in: it adds IDNA2008's refusals of symbols
// and emoji (https://💩.la/) and its hyphen checks, and its transitional mode maps "ß".
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  static UIDNA* const uts46 = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  constexpr std::uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // WebKit's limit as well: a longer result is no host it loads.
  constexpr int32_t max_length = 2048;
  if (uts46 == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  std::string ascii(max_length, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uidna_nameToASCII_UTF8(uts46, domain.data(), static_cast<int32_t>(domain.size()),
                                                ascii.data(), max_length, &info, &status);
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0 || length <= 0) return std::nullopt;
  ascii.resize(static_cast<std::size_t>(length));
  return ascii;
}

}  // namespace

Expected<std::string> parse_opaque_host(std::string_view raw) {
  std::string host;
  for (char c : raw) {
    if (c != '%' && is_forbidden_domain_char(static_cast<unsigned char>(c))) {
      return Error{"invalid domain character"};
    }
  }
  append_encoded(host, raw, EncodeSet::c0_control);
  return host;
}

Expected<std::string> parse_host(std::string_view raw) {
  if (raw.empty()) return Error{"empty host"};
  if (raw.front() == '[') {
    if (raw.back() != ']') return Error{"invalid IPv6 address"};
    return parse_ipv6(raw.substr(1, raw.size() - 2));
  }
  std::string host = percent_decode(raw);
  for (char c : host) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return Error{"invalid domain character"};
  }
  if (needs_idna(host)) {
    auto ascii = domain_to_ascii(host);
    if (!ascii) return Error{"invalid international domain name"};
    host = std::move(*ascii);
  }
  for (char& c : host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return Error{"invalid domain character"};
  }
  if (host.empty()) return Error{"empty host"};
  if (ends_in_number(host)) return parse_ipv4(host);
  return host;
}

}  // namespace velkor::url_parts
