/*
 * Installs one GLib log writer for the process and hands critical messages to a replaceable
 * handler. The handler sits in an atomic, so a library thread can log while another thread swaps
 * it; the writer loads it once per message and works with that copy.
 */
#include "shell/gtk/library_log.h"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

namespace tressio::shell::gtk {

namespace {

// Read on whatever thread a library logs from.
std::atomic<LibraryCriticalHandler> g_on_critical{nullptr};

std::string_view field_text(const GLogField* fields, gsize count, std::string_view key) {
    for (gsize i = 0; i < count; ++i) {
        if (key == fields[i].key && fields[i].value) {
            const auto* text = static_cast<const char*>(fields[i].value);
            // GLib marks a nul-terminated value with a negative length; otherwise the length
            // counts the bytes, and the text need not end in a nul.
            return fields[i].length < 0 ? std::string_view(text)
                                        : std::string_view(text, static_cast<std::size_t>(fields[i].length));
        }
    }
    return {};
}

GLogWriterOutput write_library_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const LibraryCriticalHandler on_critical = g_on_critical.load();
    if ((level & G_LOG_LEVEL_CRITICAL) && on_critical) {
        const std::string_view domain = field_text(fields, count, "GLIB_DOMAIN");
        const std::string_view message = field_text(fields, count, "MESSAGE");
        on_critical(domain.empty() ? std::string(message) : std::string(domain) + ": " + std::string(message));
    }
    if (g_getenv("G_MESSAGES_DEBUG"))
        return g_log_writer_default(level, fields, count, nullptr);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_library_log(LibraryCriticalHandler on_critical) {
    // Stored before the writer goes in, so the first critical that reaches the writer finds the
    // handler.
    g_on_critical.store(on_critical);
    // GLib takes a writer once per process and aborts on a second one.
    static std::once_flag installed;
    std::call_once(installed, [] { g_log_set_writer_func(write_library_log, nullptr, nullptr); });
}

}  // namespace tressio::shell::gtk
