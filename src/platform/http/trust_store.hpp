#pragma once
// The authorities that servers are checked against, parsed once per process and shared
// by every TLS connection: reading the system's bundle costs more than ten handshakes.
// Connections still share nothing else: each has its own SSL context and session.
#include <curl/curl.h>

#include <string>

namespace velkor::http {

// Has every TLS connection of the transfer check servers against the shared store for
// `ca_file` (empty: curl's own default bundle and folder), which is read on the first
// connection that needs it. False when curl refuses the setting.
bool use_shared_trust_store(CURL* easy, const std::string& ca_file);

}  // namespace velkor::http
