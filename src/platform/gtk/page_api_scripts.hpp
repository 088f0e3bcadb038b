#pragma once
// The texts of the page API: the global object in the page's own world, and the bridge
// in an isolated world that alone can reach the shell's message handler.
#include <string>

namespace velkor::gtk {

inline constexpr char bridge_world[] = "velkor-bridge";
inline constexpr char message_handler[] = "velkor";

// window.__SHELL__ with core.invoke and event.listen / unlisten / emit / emitTo; the run's
// key is written into it.
std::string page_api_script(const std::string& invocation_key);

// Carries invocations from the page's world to the handler, each with the address of
// the document that made it, and answers and events back to the page; defines
// window.__velkorDeliver in its own world.
std::string bridge_script();

}  // namespace velkor::gtk
