/*
 * Resolves the running executable through /proc/self/exe, loads the program's library from that
 * folder with dlopen and returns its entry function looked up by symbol; each step that goes wrong
 * stops through fail with the cause's text.
 */
#include "launcher/load_app.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "util/fatal.hpp"

namespace velkor {

AppEntry load_app_entry() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) fail("running the application failed: cannot find the executable: " + ec.message());
  // For an executable resolved to /opt/app/velkor, the library path is /opt/app/ joined with the
  // build's library name.
  const std::string library = (exe.parent_path() / VELKOR_APP_LIBRARY).string();
  // Global and lazy, as the libraries were when the executable linked them.
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) fail(std::string("running the application failed: ") + dlerror());
  void* entry = dlsym(handle, app_entry_symbol);
  if (!entry) fail(std::string("running the application failed: ") + dlerror());
  return reinterpret_cast<AppEntry>(entry);
}

}  // namespace velkor
