#pragma once

#include <cstdint>

#include "shell/seam/config.h"
#include "shell/services/resource_table.h"

namespace tressio::shell::services {

// An image that page script holds by handle (for tray icons and menu item icons too).
class ImageResource final : public Resource {
public:
    explicit ImageResource(Image image) : m_image(std::move(image)) {}
    const Image& image() const { return m_image; }
    std::int64_t pixels() const override { return static_cast<std::int64_t>(m_image.width) * m_image.height; }

private:
    Image m_image;
};

}  // namespace tressio::shell::services
