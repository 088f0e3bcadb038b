#pragma once
// A certificate authority and a server certificate made for this test run, in a
// temporary folder that is removed when the process ends.
#include <string>

namespace velkor::testkit {

struct TestPki {
  std::string ca_file;    // the authority's certificate (PEM)
  std::string cert_file;  // the server's certificate, for the E-utilities host, a second
                          // host name ("elsewhere.test"), localhost and 127.0.0.1
  std::string key_file;
};

// Made on first use; aborts the test run when the openssl tool fails.
const TestPki& test_pki();

// The system's bundle, as the end-to-end harness mounts it in place of the system's own.
inline constexpr const char* system_bundle = "/etc/ssl/certs/ca-certificates.crt";

// A file with the system's bundle followed by the test authority: what the end-to-end
// harness mounts, the size of the real trust store and trusting the test servers. Made
// on first use next to the test authority; aborts when the system's bundle is missing.
const std::string& system_bundle_with_test_ca();

}  // namespace velkor::testkit
