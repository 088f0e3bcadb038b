/*
 * Checks, repairs and rewrites text as bytes. Strings are taken as UTF-8 and held as std::string
 * or std::string_view. read_utf8_sequence classifies one character at a time from sequence_width
 * and second_byte_fits. first_utf8_fault and to_valid_utf8 both walk a text with it, the first
 * stopping at the first bad sequence and the second replacing each bad one. The other functions
 * stand alone: percent decoding, HTML escaping, and trimming against a fixed table of white-space
 * encodings.
 */
#include "util/text.hpp"

#include <cstdint>
#include <cstring>

namespace velkor {
namespace {

// The value of one hex digit in either case, or -1, which percent_decode takes as "not an escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Continuation bytes are 10xxxxxx, 0x80 to 0xbf.
bool is_continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// The allowed range of the second byte after a lead byte: it excludes overlong forms,
// surrogates and code points above U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  // E0 80 80 is an overlong form of a 1-byte character: 0x80 is below 0xa0, so it reads as Invalid
  // with length 1.
  switch (lead) {
    case 0xe0: return second >= 0xa0 && second <= 0xbf;
    case 0xed: return second >= 0x80 && second <= 0x9f;
    case 0xf0: return second >= 0x90 && second <= 0xbf;
    case 0xf4: return second >= 0x80 && second <= 0x8f;
    default: return is_continuation(second);
  }
}

// 0xc0 and 0xc1 give 0, since they start only overlong forms, and so do stray continuation bytes
// and 0xf5 to 0xff; read_utf8_sequence calls those Invalid.
std::size_t sequence_width(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Every character with the White_Space property, UTF-8 encoded.
constexpr std::string_view white_space[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80",
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

// The length of the white-space character that `text` starts (or ends) with, else 0.
// A lead byte never passes for a continuation byte, so a match at the end is always a
// whole character.
template <class Test>
std::size_t white_space_at(std::string_view text, Test matches) {
  for (std::string_view space : white_space) {
    if (matches(text, space)) return space.size();
  }
  return 0;
}

}  // namespace

// Each loop scans the whole table again after every removal, so "\t x \n" loses the tab, then the
// space, on the left, and likewise on the right, leaving "x".
std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_at(text, [](auto t, auto s) { return t.starts_with(s); }))
    text.remove_prefix(n);
  while (std::size_t n = white_space_at(text, [](auto t, auto s) { return t.ends_with(s); }))
    text.remove_suffix(n);
  return text;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int hi = 0, lo = 0;
    // i + 2 < size means both digits are there: "%41" at the end decodes, while "%4" and "%zz" are
    // copied as written.
    if (text[i] == '%' && i + 2 < text.size() && (hi = hex_value(text[i + 1])) >= 0 && (lo = hex_value(text[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The text must be non-empty, since byte(0) is read unchecked.
Utf8Sequence read_utf8_sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t width = sequence_width(lead);
  if (width == 0) return {Utf8Sequence::Kind::Invalid, 1};
  for (std::size_t k = 1; k < width; ++k) {
    // The text ends before the character does: "E2 82" gives Incomplete with length 2.
    if (k >= text.size()) return {Utf8Sequence::Kind::Incomplete, k};
    const bool fits = k == 1 ? second_byte_fits(lead, byte(k)) : is_continuation(byte(k));
    if (!fits) return {Utf8Sequence::Kind::Invalid, k};
  }
  return {Utf8Sequence::Kind::Valid, width};
}

std::optional<Utf8Fault> first_utf8_fault(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Plain ASCII eight bytes at a time: most text is mostly ASCII.
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      // The mask keeps each byte's high bit, so zero means all eight bytes are ASCII. memcpy reads
      // the word whatever the alignment of the data.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const Utf8Sequence sequence = read_utf8_sequence(bytes.substr(i));
    if (sequence.kind != Utf8Sequence::Kind::Valid) return Utf8Fault{i, sequence};
    i += sequence.length;
  }
  return std::nullopt;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const Utf8Sequence sequence = read_utf8_sequence(bytes);
    if (sequence.kind == Utf8Sequence::Kind::Valid) {
      out.append(bytes.substr(0, sequence.length));
      bytes.remove_prefix(sequence.length);
    } else {
      // Only one byte is dropped per fault. "E2 82" at the end gives two U+FFFD: one for the
      // Incomplete sequence, then one for the lone 0x82.
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    }
  }
  return out;
}

// Every byte apart from the five is copied unchanged, including those of multi-byte UTF-8.
std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace velkor
