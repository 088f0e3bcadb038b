#include "platform/gtk/page_api.hpp"

namespace velkor::gtk {

void install_page_api(WindowRecord&) {}

}  // namespace velkor::gtk
