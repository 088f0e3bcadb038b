#include "shell/startup.hpp"

int main() { velkor::run_application(); }
