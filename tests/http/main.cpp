#include <gtest/gtest.h>

#include "support/https_server.hpp"

int main(int argc, char** argv) {
  velkor::testkit::prepare_process();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
