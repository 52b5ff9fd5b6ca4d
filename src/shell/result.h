// A small result type for shell operations: a value or an error text.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmoria::shell {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  // Both constructors are implicit, so a function can return a plain value or an Error directly.
  Result(T value) : m_state(std::move(value)) {}
  Result(Error error) : m_state(std::move(error)) {}

  [[nodiscard]] bool ok() const noexcept { return m_state.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }
  // Throws std::bad_variant_access when an error is held, so test ok() first.
  [[nodiscard]] T& value() & { return std::get<0>(m_state); }
  [[nodiscard]] const T& value() const& { return std::get<0>(m_state); }
  // After the caller moves the value out, ok() still says true.
  [[nodiscard]] T&& value() && { return std::get<0>(std::move(m_state)); }
  [[nodiscard]] const Error& error() const& { return std::get<1>(m_state); }

 private:
  std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  // The flag marks failure, so an Error with an empty message still counts as one.
  Result(Error error) : m_error(std::move(error.message)), m_failed(true) {}

  [[nodiscard]] bool ok() const noexcept { return !m_failed; }
  explicit operator bool() const noexcept { return ok(); }
  // After success this gives an empty message instead of throwing.
  [[nodiscard]] Error error() const { return Error{m_error}; }

 private:
  std::string m_error;
  bool m_failed = false;
};

using Status = Result<void>;

}  // namespace velmoria::shell
