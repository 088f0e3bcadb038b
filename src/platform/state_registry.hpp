#pragma once
// Shared state by type: at most one value of each type, owned for the whole run.
#include <map>
#include <memory>
#include <string>
#include <typeindex>

namespace velkor {

std::string demangled_name(const std::type_info& type);

class StateRegistry {
 public:
  // A second value of a type already there is a programming error and ends the process.
  template <class T>
  T& add(std::unique_ptr<T> value) {
    T& ref = *value;
    insert(typeid(T), std::shared_ptr<void>(std::move(value)));
    return ref;
  }

  template <class T>
  bool contains() const {
    return values_.contains(typeid(T));
  }

  // Asking for a type that was never added is a programming error and ends the process.
  template <class T>
  T& get() const {
    return *static_cast<T*>(find(typeid(T)));
  }

 private:
  void insert(const std::type_info& type, std::shared_ptr<void> value);
  void* find(const std::type_info& type) const;

  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace velkor
