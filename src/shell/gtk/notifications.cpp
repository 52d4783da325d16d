/*
 * Answers the page's "notification." calls by looking up the rest of the name in a table of
 * operations. Showing, for one notification or for each in a batch, goes through show, which
 * checks the options, sends through libnotify and returns a Status that becomes the reply; the
 * other operations give fixed replies. initialize has to run before the first show, because it
 * sets the icon name and starts libnotify. A tagged notification stays in m_by_tag from its first
 * successful show until its "closed" signal leads to forget.
 */
#include "shell/gtk/notifications.h"

#include <libnotify/notify.h>

#include <array>
#include <map>
#include <string>
#include <utility>

#include "shell/gtk/gobject_ptr.h"

namespace tressio::shell::page_scripts {
extern const std::string_view notification;
}

namespace tressio::shell::gtk {

namespace {

constexpr std::string_view service_name = "notification";

// A JSON null counts as absent, so {"body": null} is the same as no body. The pointer refers into
// `object` and holds only while that is left unchanged.
const Json* find_member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Shows page notifications through the desktop's notification server (libnotify). The
// page is always allowed to notify: whether the admin panel may use the service at all
// is decided by the bridge's permission check before a call gets here.
class NotificationService final : public Service {
public:
    NotificationService() = default;
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    ~NotificationService() override {
        // Each stored notification has this object as its handler's data; one that something else
        // still references could otherwise call into the destroyed service.
        for (const auto& [tag, shown] : m_by_tag)
            g_signal_handlers_disconnect_by_data(shown.get(), this);
    }

    std::string_view name() const override { return service_name; }

    Status initialize(Application& app) override {
        const auto& config = app.configuration();
        m_app_icon = config.identifier;
        // notify_init only records the name; a missing notification server shows up when
        // a notification is sent, and that call then fails on its own.
        if (!notify_is_initted()) {
            const std::string& app_name =
                config.package.product_name.empty() ? config.identifier : config.package.product_name;
            notify_init(app_name.c_str());
        }
        return {};
    }

    std::string_view page_script() const override { return page_scripts::notification; }

    Dispatch handle(Application&, const CommandCall& call, Responder& responder) override;

private:
    using Operation = void (*)(NotificationService&, const Json& args, Responder&);
    struct Entry {
        std::string_view name;
        Operation run;
    };
    static const std::array<Entry, 16> operations;

    // Success resolves with null and failure rejects with the error's text, so the call gets one
    // answer either way.
    static void answer(Responder& responder, const Status& status) {
        if (status)
            responder.resolve(nullptr);
        else
            responder.reject(status.error().text);
    }
    static void run_show(NotificationService& self, const Json& args, Responder& responder) {
        answer(responder, self.show(args));
    }
    static void run_batch(NotificationService& self, const Json& args, Responder& responder) {
        answer(responder, self.show_all(args));
    }

    Status show(const Json& options);
    Status show_all(const Json& args);
    void forget(NotifyNotification* closed);

    std::string m_app_icon;
    // Notifications that carry a tag stay referenced until the server closes them, so
    // that a later one with the same tag replaces them on screen, as in a browser.
    std::map<std::string, RefPtr<NotifyNotification>> m_by_tag;
};

// The server offers no permission prompt, scheduling, actions or channels: permission is
// always granted and those lists stay empty.
void answer_true(NotificationService&, const Json&, Responder& responder) {
    responder.resolve(true);
}
void answer_granted(NotificationService&, const Json&, Responder& responder) {
    responder.resolve("granted");
}
void answer_null(NotificationService&, const Json&, Responder& responder) {
    responder.resolve(nullptr);
}
void answer_empty_list(NotificationService&, const Json&, Responder& responder) {
    responder.resolve(Json::array());
}

// "notify" and "show" are two names for one operation. The size is part of the array's type, so a
// new row needs the 16 changed here and in the class. With fewer rows than the size, the spare
// ones would have an empty name and a null `run`, and the call "notification." would match them.
const std::array<NotificationService::Entry, 16> NotificationService::operations = {{
    {"is_permission_granted", answer_true},
    {"request_permission", answer_granted},
    {"permission_state", answer_granted},
    {"check_permissions", answer_granted},
    {"notify", run_show},
    {"show", run_show},
    {"batch", run_batch},
    {"cancel", answer_null},
    {"get_pending", answer_empty_list},
    {"get_active", answer_empty_list},
    {"remove_active", answer_null},
    {"register_action_types", answer_null},
    {"register_listener", answer_null},
    {"create_channel", answer_null},
    {"delete_channel", answer_null},
    {"list_channels", answer_empty_list},
}};

Dispatch NotificationService::handle(Application&, const CommandCall& call, Responder& responder) {
    std::string_view name = call.name;
    // "notification.show" leaves "show" to look up, while "notifications.show" fails on its "s".
    // For a bare "notification" the substr starts exactly at the end, which is allowed and gives
    // an empty text, so it is refused too.
    if (!name.starts_with(service_name) || name.substr(service_name.size(), 1) != ".")
        return Dispatch::not_handled;
    name.remove_prefix(service_name.size() + 1);
    for (const auto& operation : operations) {
        if (operation.name == name) {
            operation.run(*this, call.args, responder);
            return Dispatch::handled;
        }
    }
    return Dispatch::not_handled;
}

Status NotificationService::show(const Json& options) {
    if (!options.is_object())
        return Error{"notification options must be an object"};
    const Json* title = find_member(options, "title");
    if (!title || !title->is_string())
        return Error{"notification title is missing or not a text"};
    const Json* body = find_member(options, "body");
    if (body && !body->is_string())
        return Error{"notification body must be a text"};
    const Json* tag = find_member(options, "tag");
    if (tag && !tag->is_string())
        return Error{"notification tag must be a text"};
    if (!notify_is_initted())
        return Error{"notifications are not available"};

    // `summary` and `text` point into `options`, which outlives their use here; the tag is copied
    // because it may be moved into the map below.
    const std::string& summary = title->get_ref<const std::string&>();
    const char* text = body ? body->get_ref<const std::string&>().c_str() : nullptr;
    std::string tag_text = tag ? tag->get<std::string>() : std::string();

    RefPtr<NotifyNotification> shown;
    // An empty tag counts as no tag: it never matches here and is not stored below.
    if (auto earlier = m_by_tag.find(tag_text); !tag_text.empty() && earlier != m_by_tag.end()) {
        shown = earlier->second;
        notify_notification_update(shown.get(), summary.c_str(), text, m_app_icon.c_str());
    } else {
        shown = RefPtr<NotifyNotification>::adopt(notify_notification_new(summary.c_str(), text, m_app_icon.c_str()));
    }
    notify_notification_set_hint(shown.get(), "desktop-entry", g_variant_new_string(m_app_icon.c_str()));
    // A "silent" that is not a boolean is ignored rather than refused.
    if (const Json* silent = find_member(options, "silent"); silent && silent->is_boolean())
        notify_notification_set_hint(shown.get(), "suppress-sound", g_variant_new_boolean(silent->get<bool>()));

    GErrorOut error;
    if (!notify_notification_show(shown.get(), error.receive()))
        return Error{"could not show the notification: " + error.to_error().text};

    // Reached only after a successful show, so a new notification that failed is not kept. A
    // reused one is already stored and connected, which keeps it to one "closed" handler per
    // notification.
    if (!tag_text.empty() && !m_by_tag.contains(tag_text)) {
        g_signal_connect(shown.get(), "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer data) noexcept {
                             static_cast<NotificationService*>(data)->forget(closed);
                         }),
                         this);
        m_by_tag.emplace(std::move(tag_text), std::move(shown));
    }
    return {};
}

Status NotificationService::show_all(const Json& args) {
    const Json* list = find_member(args, "notifications");
    if (!list || !list->is_array())
        return Error{"notifications must be a list"};
    // Sent in list order up to the first failure: of three with a bad second one, the first has
    // been shown, the third is not tried, and the whole call is rejected.
    for (const auto& options : *list) {
        if (auto status = show(options); !status)
            return status;
    }
    return {};
}

// The signal brings only the notification, so its entry is found by comparing pointers rather than
// by tag.
void NotificationService::forget(NotifyNotification* closed) {
    for (auto entry = m_by_tag.begin(); entry != m_by_tag.end(); ++entry) {
        if (entry->second.get() == closed) {
            // Disconnected before the erase, which may drop the last reference to the
            // notification. The erase also invalidates `entry`, so the loop must not go on after
            // it.
            g_signal_handlers_disconnect_by_data(closed, this);
            m_by_tag.erase(entry);
            return;
        }
    }
}

}  // namespace

std::unique_ptr<Service> make_notification_service() {
    return std::make_unique<NotificationService>();
}

}  // namespace tressio::shell::gtk
