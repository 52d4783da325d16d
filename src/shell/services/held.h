#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "shell/services/builtin_services.h"
#include "shell/services/table_service.h"

namespace tressio::shell::services {

// The resource of kind T behind the handle in `key` that the calling page holds.
template <typename T>
Result<std::shared_ptr<T>> held(const Call& call, const SharedState& shared, std::string_view key,
                                std::string_view what) {
    auto rid = call.args.required<std::int64_t>(key);
    if (!rid)
        return rid.error();
    auto resource = shared.resources.get<T>(call.command.window_label, *rid);
    if (!resource)
        return call.args.invalid(key, what);
    return resource;
}

// The same, when the key may be absent or null.
template <typename T>
Result<std::shared_ptr<T>> held_if_given(const Call& call, const SharedState& shared, std::string_view key,
                                         std::string_view what) {
    if (!call.args.find(key))
        return std::shared_ptr<T>();
    return held<T>(call, shared, key, what);
}

}  // namespace tressio::shell::services
