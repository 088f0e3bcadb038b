#pragma once
// Events to the pages' listeners.
#include <string>

#include "platform/gtk/window_record.hpp"

namespace velkor::gtk {

// Sends the event to each listener of that name that the window's current document
// registered, in one script run so that events keep their order.
void deliver_to_listeners(WindowRecord& record, const std::string& event, const Json& payload);

// A new document starts without listeners.
void forget_listeners(WindowRecord& record);

}  // namespace velkor::gtk
