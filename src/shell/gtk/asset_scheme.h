#pragma once

#include <webkit2/webkit2.h>

#include <span>

#include "shell/seam/config.h"

namespace tressio::shell::gtk {

// Serves the embedded asset table at the application's own origin (tressio://localhost/),
// registered as a secure, CORS-enabled scheme so its pages behave like https pages.
// `assets` must outlive the context.
void register_asset_scheme(WebKitWebContext* context, std::span<const Asset> assets);

}  // namespace tressio::shell::gtk
