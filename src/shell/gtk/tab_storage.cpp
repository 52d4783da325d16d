/*
 * Sets up what the web engine keeps or grants for tabs, through three independent calls. Cookie
 * storage is set on the data manager, while spell checking and notification grants are set on the
 * web context. The grants are only stored at first: the engine's signal later makes the handler
 * turn them into an origin list.
 */
#include "shell/gtk/tab_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "shell/gtk/gobject_ptr.h"

namespace tressio::shell::gtk {

void keep_cookies(WebKitWebsiteDataManager* data_manager, const std::string& file) {
    // SQLite gives its journal the database file's mode: made 0600 before the engine opens it,
    // the logins never lie readable by others, whatever the umask.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The mode given to open applies only to a file it creates, so fchmod narrows one left from an
    // earlier run. The descriptor is closed at once, as the engine opens the file by path.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(data_manager);
    webkit_cookie_manager_set_persistent_storage(cookies, file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

void enable_spell_checking(WebKitWebContext* context) {
    if (webkit_web_context_get_spell_checking_enabled(context))
        return;
    static const char* const languages[] = {"ru_RU", "en_US", nullptr};
    webkit_web_context_set_spell_checking_languages(context, languages);
    webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

namespace {

struct GrantedOrigins {
    std::vector<std::string> origins;
};

void on_initialize_permissions(WebKitWebContext* context, gpointer data) {
    const auto* granted = static_cast<const GrantedOrigins*>(data);
    // A null GList is the empty list, so no origins means nothing is granted. The call borrows the
    // list, which is why it is freed here, elements included.
    GList* allowed = nullptr;
    for (const std::string& origin : granted->origins)
        allowed = g_list_prepend(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
    webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
    g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

void grant_notifications(WebKitWebContext* context, std::vector<std::string> origins) {
    // Owned by the handler, which goes with the context.
    g_signal_connect_data(context, "initialize-notification-permissions", G_CALLBACK(on_initialize_permissions),
                          new GrantedOrigins{std::move(origins)},
                          [](gpointer data, GClosure*) { delete static_cast<GrantedOrigins*>(data); },
                          GConnectFlags{});
}

}  // namespace tressio::shell::gtk
