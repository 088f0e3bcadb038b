/*
 * Serves the compressed local pages. A requested address is reduced to a store key and tried with
 * a few fallback keys. The first matching brotli stream is decompressed afresh on each lookup.
 */
#include "config/page_store.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "util/text.hpp"

namespace velkor {

std::optional<std::string> PageStore::lookup(std::string_view key) const {
  for (const PageEntry& entry : entries_) {
    if (entry.key != key) continue;
    std::string page;
    // The compressed size is only a starting capacity; the page grows as chunks are appended.
    page.reserve(entry.compressed.size());
    BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!decoder) return std::nullopt;
    size_t in_left = entry.compressed.size();
    const uint8_t* in = entry.compressed.data();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each pass fills at most one 16 KiB chunk. Truncated input ends the loop with a
    // needs-more-input result, which then fails the success check.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      uint8_t chunk[16384];
      size_t out_left = sizeof chunk;
      uint8_t* out = chunk;
      result = BrotliDecoderDecompressStream(decoder, &in_left, &in, &out_left, &out, nullptr);
      page.append(reinterpret_cast<const char*>(chunk), sizeof chunk - out_left);
    }
    // The decoder is freed before the result is judged, so both the success path and the failure
    // path release it.
    BrotliDecoderDestroyInstance(decoder);
    if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
    return page;
  }
  return std::nullopt;
}

std::string page_key_for(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  // "velkor://localhost.other/" is another origin, not a path under this one.
  if (address.starts_with(local_origin) &&
      (address.size() == local_origin.size() || address[local_origin.size()] == '/'))
    address.remove_prefix(local_origin.size());
  else
    address = {};
  if (address.ends_with('/')) address.remove_suffix(1);
  const std::string name = to_valid_utf8(percent_decode(address));
  // The bare origin, or any address outside it, serves the index page.
  if (name.empty()) return "/index.html";
  // The name as a path: its parts, between any "/" or "\", each after one "/"; empty
  // parts go, so "//splash.html" names "/splash.html".
  std::string key;
  std::size_t start = 0;
  // Using "<=" lets the last part after the final separator be taken; start then passes the size
  // and the loop ends. For example, "/a%2Fb" decodes to "/a/b" and yields the key "/a/b".
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (end > start) key.append("/").append(name, start, end - start);
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

LocalResponse serve_local_page(const PageStore& store, std::string_view address) {
  const std::string key = page_key_for(address);
  // The candidates are tried in order and the first page found wins; its body is forced to valid
  // UTF-8.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("index.html")}) {
    if (auto page = store.lookup(candidate))
      return {200, "text/html", to_valid_utf8(*page)};
  }
  return {500, "text/plain", "page not found: " + key};
}

}  // namespace velkor
