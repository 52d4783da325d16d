/*
 * Answers page requests for the application's own scheme out of a table of assets held in memory.
 * WebKit calls the handler with the table it was registered with; the handler checks the host,
 * looks up the path, and ends each request with one response. A failed lookup becomes a 404 or a
 * 500 with a plain text body, so the page is not left waiting.
 */
#include "shell/gtk/asset_scheme.h"

#include <string>

#include "shell/gtk/gobject_ptr.h"
#include "shell/host/assets.h"
#include "shell/seam/origin.h"

namespace tressio::shell::gtk {

namespace {

void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string content_type,
            std::string body) {
    const auto size = static_cast<gint64>(body.size());
    // The body moves to the heap because WebKit reads the stream after this function has returned.
    // The bytes object points into the string without a copy and deletes it when its last
    // reference goes.
    auto* owned = new std::string(std::move(body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
    RefPtr<GInputStream> stream = RefPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    RefPtr<WebKitURISchemeResponse> response =
        RefPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const std::span<const Asset>*>(data);
    GCharPtr host;
    GCharPtr path;
    {
        GErrorOut error;
        GUriPtr uri(g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, error.receive()));
        if (uri) {
            host.reset(g_strdup(g_uri_get_host(uri.get())));
            path.reset(g_strdup(g_uri_get_path(uri.get())));
        }
    }
    std::string key = path && *path.get() ? path.get() : "/";
    if (!host || std::string_view(host.get()) != app_host) {
        finish(request, 404, "Not Found", "text/plain", "not found");
        return;
    }
    auto asset = serve_asset(*assets, key);
    if (!asset) {
        finish(request, 404, "Not Found", "text/plain", "not found");
        return;
    }
    // An empty result means no such asset; a result that holds an error means the asset could not
    // be served.
    if (!*asset) {
        finish(request, 500, "Internal Server Error", "text/plain", asset->error().text);
        return;
    }
    finish(request, 200, "OK", (*asset)->content_type, std::move((*asset)->body));
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::span<const Asset> assets) {
    // The span itself is copied to the heap, since the parameter ends with this call while
    // requests come later. WebKit deletes the copy, not the assets it points to.
    auto* table = new std::span<const Asset>(assets);
    webkit_web_context_register_uri_scheme(context, std::string(app_scheme).c_str(), on_request, table,
                                           [](gpointer data) { delete static_cast<std::span<const Asset>*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(app_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(app_scheme).c_str());
}

}  // namespace tressio::shell::gtk
