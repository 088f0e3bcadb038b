// Writes the update shim that the program injects into its windows, so that the page tests
// run the program's own script rather than a copy of it.
#include <fstream>
#include <iostream>

#include "updater/bridge.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: print_update_shim OUTPUT\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << velkor::update_shim();
  out.close();
  return out ? 0 : 1;
}
