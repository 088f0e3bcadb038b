#include "relay/utf8.hpp"

#include <cstdint>
#include <cstring>

#include "util/text.hpp"

namespace velkor {

std::optional<std::string> utf8_error(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // Plain ASCII eight bytes at a time: bodies are mostly XML and JSON.
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const Utf8Sequence sequence = read_utf8_sequence(bytes.substr(i));
    switch (sequence.kind) {
      case Utf8Sequence::Kind::Valid:
        i += sequence.length;
        break;
      case Utf8Sequence::Kind::Invalid:
        return "invalid utf-8 sequence of " + std::to_string(sequence.length) + " bytes from index " +
               std::to_string(i);
      case Utf8Sequence::Kind::Incomplete:
        return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    }
  }
  return std::nullopt;
}

}  // namespace velkor
