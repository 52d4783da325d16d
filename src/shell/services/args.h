#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/base/json.h"
#include "shell/base/result.h"

namespace tressio::shell::services {

// The argument object of one bridge call, read key by key. A missing or mistyped key is
// an error that names the key and the operation, in the form page developers see for
// every operation: "invalid args `json` for command `save_snapshot`: expected a string".
class Args {
public:
    Args(std::string_view operation, const Json& object) : m_operation(operation), m_object(object) {}

    // std::string, bool, std::int64_t, double, Json::array_t, Json::object_t, or Json (anything).
    template <typename T>
    Result<T> required(std::string_view key) const {
        const Json* value = find(key);
        if (!value)
            return invalid(key, expected<T>());
        return convert<T>(key, *value);
    }

    // Absent and null both read as nothing.
    template <typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        const Json* value = find(key);
        if (!value)
            return std::optional<T>();
        auto converted = convert<T>(key, *value);
        if (!converted)
            return converted.error();
        return std::optional<T>(std::move(converted.value()));
    }

    // A string of at most `max_bytes` bytes of UTF-8; a longer one is refused with the limit named.
    Result<std::string> text(std::string_view key, std::size_t max_bytes) const;
    Result<std::optional<std::string>> optional_text(std::string_view key, std::size_t max_bytes) const;

    const Json* find(std::string_view key) const;
    Error invalid(std::string_view key, std::string_view expected) const;
    const Json& object() const { return m_object; }

private:
    template <typename T>
    static std::string_view expected();

    template <typename T>
    Result<T> convert(std::string_view key, const Json& value) const;

    std::string_view m_operation;
    const Json& m_object;
};

template <>
inline std::string_view Args::expected<std::string>() {
    return "a string";
}
template <>
inline std::string_view Args::expected<bool>() {
    return "true or false";
}
template <>
inline std::string_view Args::expected<std::int64_t>() {
    return "an integer";
}
template <>
inline std::string_view Args::expected<double>() {
    return "a number";
}
template <>
inline std::string_view Args::expected<Json::array_t>() {
    return "a list";
}
template <>
inline std::string_view Args::expected<Json::object_t>() {
    return "an object";
}
template <>
inline std::string_view Args::expected<Json>() {
    return "a value";
}

template <typename T>
Result<T> Args::convert(std::string_view key, const Json& value) const {
    if constexpr (std::is_same_v<T, std::string>) {
        if (value.is_string())
            return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (value.is_boolean())
            return value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        if (value.is_number_integer())
            return value.get<std::int64_t>();
        // A whole number written as 2.0 counts; 2.5, or one too large to convert, does not.
        if (value.is_number_float()) {
            const double number = value.get<double>();
            if (number >= -9.0e18 && number <= 9.0e18 && number == std::trunc(number))
                return static_cast<std::int64_t>(number);
        }
    } else if constexpr (std::is_same_v<T, double>) {
        if (value.is_number())
            return value.get<double>();
    } else if constexpr (std::is_same_v<T, Json::array_t>) {
        if (value.is_array())
            return value.get<Json::array_t>();
    } else if constexpr (std::is_same_v<T, Json::object_t>) {
        if (value.is_object())
            return value.get<Json::object_t>();
    } else {
        static_assert(std::is_same_v<T, Json>);
        return value;
    }
    return invalid(key, expected<T>());
}

// The error of the first of `results` that failed, if any.
template <typename... Results>
const Error* first_error(const Results&... results) {
    const Error* error = nullptr;
    ((error = error ? error : (results ? nullptr : &results.error())), ...);
    return error;
}

}  // namespace tressio::shell::services
