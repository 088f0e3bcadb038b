/*
 * Holds one type-erased value per type and ends the process through fatal on a second insert or on
 * a lookup of an absent type, naming the type readably.
 */
#include "platform/state_registry.hpp"

#include <cxxabi.h>

#include <cstdlib>

#include "util/fatal.hpp"

namespace velkor {

std::string demangled_name(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  // When demangling fails, the raw implementation name is used; freeing a null result does
  // nothing.
  std::string result = status == 0 && name ? name : type.name();
  std::free(name);
  return result;
}

void StateRegistry::insert(const std::type_info& type, std::shared_ptr<void> value) {
  if (!values_.emplace(type, std::move(value)).second)
    fatal("state " + demangled_name(type) + " is already registered");
}

void* StateRegistry::find(const std::type_info& type) const {
  auto it = values_.find(type);
  if (it == values_.end())
    fatal("state " + demangled_name(type) + " was requested before it was registered");
  return it->second.get();
}

}  // namespace velkor
