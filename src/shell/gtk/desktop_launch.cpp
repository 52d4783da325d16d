/*
 * Opens files and addresses in the user's other programs. Showing a file in its folder asks the
 * file manager over D-Bus first, and falls back to opening the parent folder when there is no bus
 * or the call fails.
 */
#include "shell/gtk/desktop_launch.h"

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_backend.h"

namespace tressio::shell::gtk {

// A null `display` means the default one. No callback is given, so a failed launch is not
// reported.
void launch_with_desktop(const char* uri, GdkDisplay* display) {
    auto context = RefPtr<GdkAppLaunchContext>::adopt(
        gdk_display_get_app_launch_context(display ? display : gdk_display_get_default()));
    gdk_app_launch_context_set_timestamp(context.get(), gtk_get_current_event_time());
    g_app_info_launch_default_for_uri_async(uri, G_APP_LAUNCH_CONTEXT(context.get()), nullptr, nullptr, nullptr);
}

namespace {

void open_folder_of(const char* file_uri) {
    auto file = RefPtr<GFile>::adopt(g_file_new_for_uri(file_uri));
    auto folder = RefPtr<GFile>::adopt(g_file_get_parent(file.get()));
    // The root folder has no parent, so there is nothing to open.
    if (!folder)
        return;
    GCharPtr folder_uri(g_file_get_uri(folder.get()));
    launch_with_desktop(folder_uri.get(), nullptr);
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer data) {
    // Takes over the string released to the call below, and frees it on success and failure alike.
    GCharPtr file_uri(static_cast<char*>(data));
    GErrorOut error;
    GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, error.receive()));
    if (!reply)
        open_folder_of(file_uri.get());
}

}  // namespace

void show_file_in_folder(const std::string& path) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    // A relative path has no file URI and is passed over.
    if (!uri)
        return;
    GErrorOut error;
    auto bus = RefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.receive()));
    if (!bus)
        return open_folder_of(uri.get());
    // The list ends with a null, as "^as" expects. The message copies the strings, while `uri`
    // itself goes on to on_shown for the fallback.
    const char* uris[] = {uri.get(), nullptr};
    // Started on demand by the bus when a file manager offers it.
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, on_shown, uri.release());
}

void GtkBackend::open_file(const std::string& path) {
    if (GCharPtr uri{g_filename_to_uri(path.c_str(), nullptr, nullptr)})
        launch_with_desktop(uri.get(), nullptr);
}

void GtkBackend::show_in_folder(const std::string& path) {
    show_file_in_folder(path);
}

}  // namespace tressio::shell::gtk
