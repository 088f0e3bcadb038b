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

}  // namespace velkor::testkit
