// The engine's downloads: where each goes is the host's to say (a file made for it in the
// user's Downloads folder); its progress and its end are reported back.

#include "shell/gtk/gtk_backend.h"
#include "shell/gtk/guard.h"

namespace tressio::shell::gtk {

namespace {

struct Download {
    std::weak_ptr<bool> backend_alive;
    HostEvents* host = nullptr;
    std::uint64_t id = 0;
    std::string error;  // why it failed, once it has

    HostEvents* events() const { return backend_alive.expired() ? nullptr : host; }
};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* state = static_cast<Download*>(data);
    HostEvents* events = state->events();
    if (!events) {
        webkit_download_cancel(download);
        return TRUE;
    }
    return guarded([&] {
        Result<std::string> path = events->download_destination(DownloadOffer{state->id, suggested ? suggested : ""});
        if (!path) {
            state->error = path.error().text;
            webkit_download_cancel(download);
            return TRUE;
        }
        // The file is the one just made for this download, empty: it is this download's to write.
        webkit_download_set_allow_overwrite(download, TRUE);
        webkit_download_set_destination(download, path->c_str());
        return TRUE;
    });
}

void on_received_data(WebKitDownload* download, guint64, gpointer data) {
    auto* state = static_cast<Download*>(data);
    if (HostEvents* events = state->events())
        guarded([&] { events->download_progress(state->id, webkit_download_get_elapsed_time(download)); });
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
    auto* state = static_cast<Download*>(data);
    if (state->error.empty())
        state->error = error && error->message ? error->message : "the download failed";
}

// Follows "failed" when there was one.
void on_finished(WebKitDownload*, gpointer data) {
    auto* state = static_cast<Download*>(data);
    if (HostEvents* events = state->events())
        guarded([&] { events->download_ended(DownloadEnd{state->id, state->error.empty(), state->error}); });
}

}  // namespace

void GtkBackend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    // The state lives as long as the download's handlers, which go with the download.
    auto* state = new Download{backend->m_alive, &backend->m_events, ++backend->m_next_download, {}};
    g_object_set_data_full(G_OBJECT(download), "tressio-download", state,
                           [](gpointer data) { delete static_cast<Download*>(data); });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), state);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
}

}  // namespace tressio::shell::gtk
