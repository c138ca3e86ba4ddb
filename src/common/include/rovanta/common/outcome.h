// SPDX-License-Identifier: GPL-3.0-or-later
// What a reader gives back: the value it read, or the one-line reason it could not
// ("FILE: PLACE: problem"). Read like a std::optional: test it, then take *outcome or
// outcome->member; error() is empty when there is a value.
#ifndef ROVANTA_OUTCOME_H
#define ROVANTA_OUTCOME_H

#include <optional>
#include <string>
#include <utility>

template <class T>
class Outcome
{
public:
    Outcome(T value) : m_value(std::move(value)) {}
    [[nodiscard]] static Outcome failure(std::string error)
    {
        Outcome outcome;
        outcome.m_error = std::move(error);
        return outcome;
    }

    [[nodiscard]] bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const T &value() const { return *m_value; }
    [[nodiscard]] T &value() { return *m_value; }
    const T &operator*() const { return *m_value; }
    T &operator*() { return *m_value; }
    const T *operator->() const { return &*m_value; }
    T *operator->() { return &*m_value; }
    [[nodiscard]] const std::string &error() const { return m_error; }

private:
    Outcome() = default;
    std::optional<T> m_value;
    std::string m_error;
};

#endif // ROVANTA_OUTCOME_H
