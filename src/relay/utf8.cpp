/*
 * Turns the first fault that first_utf8_fault reports into one of two page messages, telling an
 * incomplete final character apart from other bad sequences.
 */
#include "relay/utf8.hpp"

#include "util/text.hpp"

namespace velkor {

std::optional<std::string> utf8_error(std::string_view bytes) {
  const std::optional<Utf8Fault> fault = first_utf8_fault(bytes);
  if (!fault) return std::nullopt;
  const std::string index = std::to_string(fault->index);
  if (fault->sequence.kind == Utf8Sequence::Kind::Incomplete)
    return "incomplete utf-8 byte sequence from index " + index;
  return "invalid utf-8 sequence of " + std::to_string(fault->sequence.length) + " bytes from index " + index;
}

}  // namespace velkor
