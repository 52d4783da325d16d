#pragma once

#include <optional>
#include <vector>

#include "shell/base/json.h"
#include "shell/seam/shell.h"

namespace tressio::shell::services {

// Points, sizes and monitors as pages see them, and which monitor holds a place.

// The plain JSON forms pages get: {x, y}, {width, height}, {name, position, size, scale_factor}.
inline Json to_json(const Point& point) {
    return Json{{"x", point.x}, {"y", point.y}};
}
inline Json to_json(const Size& size) {
    return Json{{"width", size.width}, {"height", size.height}};
}
inline Json to_json(const Monitor& monitor) {
    return Json{{"name", monitor.name},
                {"position", to_json(monitor.position)},
                {"size", to_json(monitor.size)},
                {"scale_factor", monitor.scale_factor}};
}
inline Json to_json(const std::optional<Monitor>& monitor) {
    return monitor ? to_json(*monitor) : Json(nullptr);
}

// The monitor that holds `point`, if any.
std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, Point point);
// The monitor that holds most of `area`; none when it lies on no monitor at all.
std::optional<Monitor> monitor_of(const std::vector<Monitor>& monitors, const Rect& area);

}  // namespace tressio::shell::services
