#pragma once

// The longest texts a page may make the program keep. Each is far past anything the panel
// sends, so that only a page that means harm meets one; together they are bounded by the
// page's allowance of kept bytes (ResourceTable::max_kept_bytes).

#include <cstddef>
#include <string>

#include "shell/base/json.h"
#include "shell/base/result.h"

namespace tressio::shell::services {

// Ids and names: menu item ids, event names, tags, action ids. The panel's are tens of bytes.
constexpr std::size_t max_name_bytes = 4 * 1024;
// Texts a person reads: menu texts, notification titles and bodies, tray titles and
// tooltips. A label a screen can show is under a few hundred bytes; 32 KiB is pages of text.
constexpr std::size_t max_label_bytes = 32 * 1024;
// A whole object kept as the page gave it: a notification with its `data`, a channel, an
// action type with its actions. The panel's carry an appointment's few fields.
constexpr std::size_t max_kept_object_bytes = 256 * 1024;

// The object's size as JSON text, or the error that `what` is longer than
// `max_kept_object_bytes`.
Result<std::size_t> kept_object_size(const Json& object, std::string_view what);

}  // namespace tressio::shell::services
