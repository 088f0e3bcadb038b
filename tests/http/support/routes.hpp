#pragma once
// The handlers of the test server, all under the E-utilities path except "/landing".
#include "support/https_server.hpp"

namespace velkor::testkit {

// text             "hello" with a stated length
// empty            an empty body
// status/N         status N with a short body
// status-stall/N   status N, then a body that stalls for 5 s
// redirect/N       N redirects in a row, then "arrived"
// redirect-to/KIND a redirect to another host ("elsewhere"), to ftp ("ftp"), a 303 to
//                  "text" ("see-other") or with a Location that is no URL ("bad"); to
//                  "text" over plain http ("plain-http"), by address ("loopback"), to
//                  [::1] ("loopback-v6"), to "/landing" ("other-path") or to "text" ("ncbi-path")
// not-modified     304 with a Location, which is no redirect to follow
// size/N           N bytes of 'a' with a stated length
// bytes/KIND       "latin1", "truncated" (UTF-8 cut inside a character), "bom"
// pieces           three pieces of 64 KiB sent apart, without a stated length
// broken           states 100 bytes, sends 10 and closes
// stall-head       answers after 5 s
// stall-body       sends its head and a few bytes, then stalls for 5 s
// slow             answers "slow" after 200 ms
// /landing         "landed", where the "elsewhere" redirect leads
void install_test_routes(HttpsServer& server, httplib::Server& routes);

}  // namespace velkor::testkit
