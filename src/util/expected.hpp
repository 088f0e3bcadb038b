/*
 * Holds either a T or an Error in one variant, with the value at index 0; ok() and the bool
 * conversion test which. value(), * and -> on an error, or error() on a value, throw
 * std::bad_variant_access from std::get.
 */
#pragma once
// A value or an error text: the result type of every fallible operation here.
#include <string>
#include <utility>
#include <variant>

namespace velkor {

struct Error {
  std::string text;
};

template <class T>
class Expected {
 public:
  Expected(T value) : v_(std::move(value)) {}
  Expected(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

}  // namespace velkor
