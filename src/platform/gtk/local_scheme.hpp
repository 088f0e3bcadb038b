#pragma once
// The local pages: the "velkor" URI scheme answered from the page store.
#include "config/page_store.hpp"

namespace velkor::gtk {

// Registers the scheme on the default web context; must run before any web view exists.
// The store must outlive the run.
void register_local_scheme(const PageStore& store);

}  // namespace velkor::gtk
