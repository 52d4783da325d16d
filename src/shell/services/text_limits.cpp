/*
 * Measures an object by serialising it in full, then refuses it past the limit; exactly 262144
 * bytes still pass.
 */
#include "shell/services/text_limits.h"

namespace tressio::shell::services {

Result<std::size_t> kept_object_size(const Json& object, std::string_view what) {
    const std::size_t size = object.dump().size();
    if (size > max_kept_object_bytes)
        return Error{std::string(what) + " is longer than " + std::to_string(max_kept_object_bytes) + " bytes (" +
                     std::to_string(max_kept_object_bytes / 1024) + " KiB) as JSON text"};
    return size;
}

}  // namespace tressio::shell::services
