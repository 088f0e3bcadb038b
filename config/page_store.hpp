#pragma once
// The local pages, compressed into the program at build time and served by the shell.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The origin under which the shell serves the page store.
inline constexpr std::string_view local_scheme = "velkor";
inline constexpr std::string_view local_origin = "velkor://localhost";

struct PageEntry {
  std::string_view key;                     // "/splash.html"
  std::span<const unsigned char> compressed;  // a brotli stream
};

// Generated from ui/*.html at build time.
const std::vector<PageEntry>& builtin_pages();

class PageStore {
 public:
  explicit PageStore(std::vector<PageEntry> entries) : entries_(std::move(entries)) {}

  // Exact match on the key; the page is decompressed afresh on every call. A stream
  // that does not decompress counts as absent.
  std::optional<std::string> lookup(std::string_view key) const;

 private:
  std::vector<PageEntry> entries_;
};

// The shell's answer to a request for a local page.
struct LocalResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// The store key that a requested address names: query and fragment cut, the local
// origin removed, one trailing "/" dropped, percent-decoded (invalid UTF-8 becomes
// U+FFFD), then the name's parts, split at "/" and "\", each after a "/".
std::string page_key_for(std::string_view address);

// Looks the address up with the fallbacks ".html", "/index.html" and "index.html";
// a page that is not there gets status 500 with a short text naming it.
LocalResponse serve_local_page(const PageStore& store, std::string_view address);

}  // namespace velkor
