#include "platform/gtk/page_events.hpp"

namespace velkor::gtk {

void deliver_to_listeners(WindowRecord&, const std::string&, const Json&) {}

void forget_listeners(WindowRecord& record) { record.listeners.clear(); }

}  // namespace velkor::gtk
