#include "relay/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace velkor {
namespace {

bool is_continuation(unsigned char c) { return (c & 0xc0) == 0x80; }

// The allowed range of the second byte after a lead byte: it excludes overlong forms,
// surrogates and code points above U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char second) {
  switch (lead) {
    case 0xe0: return second >= 0xa0 && second <= 0xbf;
    case 0xed: return second >= 0x80 && second <= 0x9f;
    case 0xf0: return second >= 0x90 && second <= 0xbf;
    case 0xf4: return second >= 0x80 && second <= 0x8f;
    default: return is_continuation(second);
  }
}

int sequence_width(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Plain ASCII eight bytes at a time: bodies are mostly XML and JSON.
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char lead = data[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const int width = sequence_width(lead);
    auto invalid = [i](int length) {
      return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " + std::to_string(i);
    };
    if (width == 0) return invalid(1);
    for (int k = 1; k < width; ++k) {
      if (i + k >= size) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      const bool fits = k == 1 ? second_byte_fits(lead, data[i + k]) : is_continuation(data[i + k]);
      if (!fits) return invalid(k);
    }
    i += width;
  }
  return std::nullopt;
}

}  // namespace velkor
