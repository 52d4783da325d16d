#include "shell/services/args.h"

namespace tressio::shell::services {

const Json* Args::find(std::string_view key) const {
    if (!m_object.is_object())
        return nullptr;
    auto found = m_object.find(key);
    return found == m_object.end() || found->is_null() ? nullptr : &*found;
}

Error Args::invalid(std::string_view key, std::string_view expected) const {
    return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(m_operation) + "`: expected " +
                 std::string(expected)};
}

}  // namespace tressio::shell::services
