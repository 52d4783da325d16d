#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gtk/gobject_ptr.h"
#include "shell/seam/config.h"

namespace tressio::shell::gtk {

// A pixbuf with a copy of the image's pixels; none when the image is malformed.
RefPtr<GdkPixbuf> pixbuf_from_image(const Image& image);

}  // namespace tressio::shell::gtk
