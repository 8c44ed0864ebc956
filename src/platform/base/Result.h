#pragma once

// A value or an error with a message, for the platform layer and everything that can fail
// below the system's own result conventions. A layer that must tell kinds of failure apart
// gives its own error type (one with a `message`).

#include <optional>
#include <string>
#include <utility>
#include <variant>

struct Error {
    std::string message;
};

template<typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(E error) : m_state(std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& value() const& { return std::get<0>(m_state); }
    T* operator->() { return &value(); }
    T& operator*() { return value(); }
    const std::string& error() const { return std::get<1>(m_state).message; }
    const E& failure() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

template<typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return m_error->message; }
    const E& failure() const { return *m_error; }

private:
    std::optional<E> m_error;
};

using Status = Result<void>;
