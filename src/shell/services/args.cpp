/*
 * Reads a bridge call's arguments by key and holds text to a byte limit, building each error from
 * the key and the operation's name.
 */
#include "shell/services/args.h"

namespace tressio::shell::services {

const Json* Args::find(std::string_view key) const {
    if (!m_object.is_object())
        return nullptr;
    auto found = m_object.find(key);
    return found == m_object.end() || found->is_null() ? nullptr : &*found;
}

Result<std::string> Args::text(std::string_view key, std::size_t max_bytes) const {
    auto given = optional_text(key, max_bytes);
    // A wrong type or an overlong string has its own error already; only an absent or null key is
    // turned into one below.
    if (!given)
        return given.error();
    if (!*given)
        return invalid(key, expected<std::string>());
    return std::move(**given);
}

Result<std::optional<std::string>> Args::optional_text(std::string_view key, std::size_t max_bytes) const {
    const Json* value = find(key);
    // Measured in place, before the string is copied out. With a limit of 4, "abcd" passes and
    // "abcde" is refused; a value that is no string is left to optional() to refuse.
    if (value && value->is_string() && value->get_ref<const std::string&>().size() > max_bytes)
        return invalid(key, "a string of at most " + std::to_string(max_bytes) + " bytes");
    return optional<std::string>(key);
}

Error Args::invalid(std::string_view key, std::string_view expected) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(m_operation) + "`: expected " +
                 std::string(expected)};
}

}  // namespace tressio::shell::services
