/*
 * Encodes text into bytes for other systems' formats. utf16le reads one UTF-8 sequence at a time,
 * decodes the valid ones and writes each code point as one or two little-endian units. base64
 * packs every three bytes into 24 bits and writes four characters per group.
 */
#include "util/encoding.hpp"

#include <cstdint>

#include "util/text.hpp"

namespace velkor {
namespace {

// Called only with a sequence found valid, so its length alone picks how many payload bits each
// byte gives.
char32_t decode(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(sequence[i])); };
  switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1f) << 6 | (byte(1) & 0x3f);
    case 3: return (byte(0) & 0x0f) << 12 | (byte(1) & 0x3f) << 6 | (byte(2) & 0x3f);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3f) << 12 | (byte(2) & 0x3f) << 6 | (byte(3) & 0x3f);
  }
}

void put_unit(std::string& out, std::uint16_t unit) {
  out += static_cast<char>(unit & 0xff);
  out += static_cast<char>(unit >> 8);
}

}  // namespace

std::string utf16le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  while (!utf8.empty()) {
    const Utf8Sequence sequence = read_utf8_sequence(utf8);
    const bool valid = sequence.kind == Utf8Sequence::Kind::Valid;
    const char32_t c = valid ? decode(utf8.substr(0, sequence.length)) : U'\uFFFD';
    utf8.remove_prefix(sequence.length);
    if (c < 0x10000) {
      put_unit(out, static_cast<std::uint16_t>(c));
    } else {
      // For example, U+1F600 is 0xF600 above 0x10000, which splits into 0x3D and 0x200 and gives
      // the units 0xD83D and 0xDE00.
      put_unit(out, static_cast<std::uint16_t>(0xd800 + ((c - 0x10000) >> 10)));
      put_unit(out, static_cast<std::uint16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
    }
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // A group of n input bytes fills n + 1 characters and the rest are "=", so one trailing byte
      // ends in "==" and two in "=".
      out += k <= n ? alphabet[(group >> (18 - 6 * k)) & 0x3f] : '=';
    }
  }
  return out;
}

}  // namespace velkor
