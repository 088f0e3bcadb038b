#include "shell/startup.hpp"

namespace velkor {

void run_application() { run_shell(assemble_application()); }

}  // namespace velkor
