/*
 * Finds the monitor for a point by containment, and the monitor for an area by the largest
 * overlap.
 */
#include "shell/services/geometry.h"

#include <algorithm>

namespace tressio::shell::services {

std::optional<Monitor> monitor_at(const std::vector<Monitor>& monitors, Point point) {
    for (const Monitor& monitor : monitors) {
        // Right and bottom edges are excluded, so of two adjoining monitors only one holds a point
        // on their shared edge.
        if (point.x >= monitor.position.x && point.x < monitor.position.x + monitor.size.width &&
            point.y >= monitor.position.y && point.y < monitor.position.y + monitor.size.height)
            return monitor;
    }
    return std::nullopt;
}

std::optional<Monitor> monitor_of(const std::vector<Monitor>& monitors, const Rect& area) {
    std::optional<Monitor> best;
    long long best_overlap = 0;
    for (const Monitor& monitor : monitors) {
        const long long width = std::min(area.position.x + area.size.width, monitor.position.x + monitor.size.width) -
                                std::max(area.position.x, monitor.position.x);
        const long long height =
            std::min(area.position.y + area.size.height, monitor.position.y + monitor.size.height) -
            std::max(area.position.y, monitor.position.y);
        // Both sides are tested because two negative ones would multiply to a positive overlap. On
        // a tie the earlier monitor stays. An area from x 1600 to 2400 shares 320 columns with a
        // monitor that ends at 1920 and 480 with its right neighbour, which wins at equal heights.
        if (width > 0 && height > 0 && width * height > best_overlap) {
            best_overlap = width * height;
            best = monitor;
        }
    }
    return best;
}

}  // namespace tressio::shell::services
