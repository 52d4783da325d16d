#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace tressio::shell::gtk {

// What a browser tab keeps and the engine keeps only when asked: logins and spell checking.

// The engine's persistent cookie store (SQLite) at `file`, private to the user: a login the
// panel keeps for days survives a restart and the end of the network process. Cookies without
// an expiry still end with the program, as the engine writes only those that expire.
void keep_cookies(WebKitWebsiteDataManager* data_manager, const std::string& file);

// Misspelled words underlined in text fields, in Russian and English, from now on. Loading the
// dictionaries takes the window's thread about 0.17 s: it is done when the user first types, not
// while the program starts. Does nothing when it is on already.
void enable_spell_checking(WebKitWebContext* context);

// The engine answers "granted" for these origins (Notification.permission, permissions.query)
// once a web process asks, agreeing with the notification service's own answer.
void grant_notifications(WebKitWebContext* context, std::vector<std::string> origins);

}  // namespace tressio::shell::gtk
