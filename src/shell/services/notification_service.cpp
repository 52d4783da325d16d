#include "shell/services/notification_service.h"

#include <algorithm>
#include <map>

#include "generated/page_scripts.h"
#include "shell/services/args.h"
#include "shell/services/table_service.h"

namespace tressio::shell::services {

namespace {

constexpr std::string_view action_event = "notification:action";
// A click on the notification itself, for the page's Notification objects: {id, notification}.
constexpr std::string_view click_event = "notification:click";

// One notification as the page asked for it, checked.
struct Options {
    std::optional<std::int64_t> id;
    std::string title;
    std::string body;
    std::string tag;
    std::optional<std::string> action_type;
    bool silent = false;
    Json given;  // the page's object, listed back by get_active
};

Result<Options> read_options(std::string_view operation, const Json& object) {
    if (!object.is_object())
        return Error{"invalid args `notifications` for command `" + std::string(operation) + "`: expected objects"};
    const Args args(operation, object);
    Options options;
    auto id = args.optional<std::int64_t>("id");
    auto title = args.required<std::string>("title");
    auto body = args.optional<std::string>("body");
    auto tag = args.optional<std::string>("tag");
    auto action_type = args.optional<std::string>("action_type_id");
    auto silent = args.optional<bool>("silent");
    if (const Error* error = first_error(id, title, body, tag, action_type, silent))
        return *error;
    options.id = *id;
    options.title = std::move(*title);
    options.body = body->value_or("");
    options.tag = tag->value_or("");
    options.action_type = std::move(*action_type);
    options.silent = silent->value_or(false);
    options.given = object;
    return options;
}

// The ids in `notifications`: numbers, or objects with a numeric `id` (as get_active lists them).
Result<std::vector<std::int64_t>> read_ids(const Args& args) {
    auto list = args.required<Json::array_t>("notifications");
    if (!list)
        return list.error();
    std::vector<std::int64_t> ids;
    for (const Json& entry : *list) {
        const Json& id = entry.is_object() && entry.contains("id") ? entry["id"] : entry;
        if (!id.is_number_integer())
            return args.invalid("notifications", "a list of notification ids");
        ids.push_back(id.get<std::int64_t>());
    }
    return ids;
}

NotificationRequest::Action read_action(const Json& action) {
    const auto text = [&](const char* key) {
        return action.is_object() && action.contains(key) && action[key].is_string() ? action[key].get<std::string>()
                                                                                     : std::string();
    };
    return {text("id"), text("title")};
}

// Notifications shown through the desktop's notification server, and what the page keeps
// about them: the ones on screen, action types, channels. The server has no permission
// prompt (always granted), no scheduling (nothing is ever pending) and no channels
// (they are kept and listed back only).
class NotificationService final : public TableService<NotificationService> {
public:
    static constexpr std::string_view service_name = "notification";
    static constexpr std::string_view page_property = "notification";
    static std::span<const Operation<NotificationService>> table();

    NotificationService(std::unique_ptr<NotificationPort> port, std::shared_ptr<SharedState> shared)
        : m_port(std::move(port)), m_shared(std::move(shared)) {
        m_port->set_events({
            [this](std::uint32_t server_id, const std::string& action) { action_invoked(server_id, action); },
            [this](std::uint32_t server_id, NotificationClosed) { forget_server_id(server_id); },
            [this](std::uint32_t server_id, const Activation& activation) { clicked(server_id, activation); },
        });
    }
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    Status initialize(Application& app) override {
        m_app = &app;
        const auto& config = app.configuration();
        m_app_name = config.package.product_name.empty() ? config.identifier : config.package.product_name;
        m_desktop_entry = config.identifier;
        return {};
    }

    void granted(const Call&, Responder& responder) { responder.resolve("granted"); }
    void is_granted(const Call&, Responder& responder) { responder.resolve(true); }

    void notify(const Call& call, Responder& responder) {
        auto options = read_options(call.command.name, call.args.object());
        if (!options)
            return reply(responder, options.error());
        std::shared_ptr<Responder> later = responder.defer();
        show(std::move(*options), call.command.window_label,
             [later](Result<std::int64_t> id) { reply(*later, id ? Result<Json>(*id) : Result<Json>(id.error())); });
    }

    // Every notification is checked before any is shown; the answer is their ids, in order,
    // once the server has answered for all of them, or the failure.
    void batch(const Call& call, Responder& responder) {
        auto list = call.args.required<Json::array_t>("notifications");
        if (!list)
            return reply(responder, list.error());
        std::vector<Options> checked;
        for (const Json& entry : *list) {
            auto options = read_options(call.command.name, entry);
            if (!options)
                return reply(responder, options.error());
            checked.push_back(std::move(*options));
        }
        for (const Options& options : checked) {
            if (Status known = check_action_type(options); !known)
                return reply(responder, known.error());
        }
        struct Batch {
            std::unique_ptr<Responder> responder;
            std::vector<std::int64_t> ids;
            std::optional<Error> failure;
            std::size_t waiting = 0;
            void settle(std::size_t index, Result<std::int64_t> id) {
                if (id)
                    ids[index] = *id;
                else if (!failure)
                    failure = id.error();
                if (--waiting == 0)
                    reply(*responder, failure ? Result<Json>(*failure) : Result<Json>(Json(ids)));
            }
        };
        if (checked.empty())
            return responder.resolve(Json::array());
        auto batch = std::make_shared<Batch>();
        batch->responder = responder.defer();
        batch->ids.resize(checked.size());
        batch->waiting = checked.size();
        for (std::size_t index = 0; index < checked.size(); ++index) {
            show(std::move(checked[index]), call.command.window_label,
                 [batch, index](Result<std::int64_t> id) { batch->settle(index, std::move(id)); });
        }
    }

    // Nothing is ever scheduled, so cancelling closes what is on screen by id.
    void cancel(const Call& call, Responder& responder) {
        auto ids = read_ids(call.args);
        if (!ids)
            return reply(responder, ids.error());
        close_ids(*ids);
        responder.resolve(nullptr);
    }

    // Without `notifications`, every active notification.
    void remove_active(const Call& call, Responder& responder) {
        if (!call.args.find("notifications")) {
            std::vector<std::int64_t> all;
            for (const Shown& shown : m_shown)
                all.push_back(shown.id);
            close_ids(all);
            return responder.resolve(nullptr);
        }
        cancel(call, responder);
    }

    void get_pending(const Call&, Responder& responder) { responder.resolve(Json::array()); }

    void get_active(const Call&, Responder& responder) {
        Json active = Json::array();
        for (const Shown& shown : m_shown) {
            if (shown.server_id && !shown.close_when_shown)
                active.push_back(shown.given);
        }
        responder.resolve(std::move(active));
    }

    // [{id, actions: [{id, title}]}]: a notification with `action_type_id` gets those
    // actions; a type registered again replaces the earlier one.
    void register_action_types(const Call& call, Responder& responder) {
        auto types = call.args.required<Json::array_t>("types");
        if (!types)
            return reply(responder, types.error());
        std::map<std::string, std::vector<NotificationRequest::Action>> read;
        for (const Json& type : *types) {
            if (!type.is_object() || !type.contains("id") || !type["id"].is_string())
                return reply(responder, call.args.invalid("types", "a list of objects with a text `id`"));
            std::vector<NotificationRequest::Action>& actions = read[type["id"].get<std::string>()];
            if (type.contains("actions") && type["actions"].is_array()) {
                for (const Json& action : type["actions"])
                    actions.push_back(read_action(action));
            }
            if (std::any_of(actions.begin(), actions.end(), [](const auto& action) { return action.id.empty(); }))
                return reply(responder, call.args.invalid("types", "actions with a text `id`"));
        }
        for (auto& [id, actions] : read)
            m_action_types[id] = std::move(actions);
        responder.resolve(nullptr);
    }

    // A click on a notification's action reaches the listener as the event
    // "notification:action" with {id, action_id, notification}.
    void register_listener(const Call& call, Responder& responder) {
        listen_for(m_shared->events, call, responder, std::string(action_event), std::nullopt);
    }

    void create_channel(const Call& call, Responder& responder) {
        auto id = call.args.required<std::string>("id");
        auto name = call.args.required<std::string>("name");
        if (!id || !name)
            return reply(responder, !id ? id.error() : name.error());
        std::erase_if(m_channels, [&](const Json& channel) { return channel["id"] == *id; });
        m_channels.push_back(call.args.object());
        responder.resolve(nullptr);
    }
    void delete_channel(const Call& call, Responder& responder) {
        auto id = call.args.required<std::string>("id");
        if (!id)
            return reply(responder, id.error());
        std::erase_if(m_channels, [&](const Json& channel) { return channel["id"] == *id; });
        responder.resolve(nullptr);
    }
    void list_channels(const Call&, Responder& responder) { responder.resolve(Json(m_channels)); }

protected:
    std::string_view extra_page_script() const override { return page_scripts::notification; }

private:
    // A notification asked of the server: in flight until the server answered with its id,
    // then on screen until closed.
    struct Shown {
        std::uint64_t serial;  // ours alone: the page may give two notifications one id
        std::int64_t id;
        std::optional<std::uint32_t> server_id;
        std::string tag;
        Json given;
        std::string window_label;  // the window of the page that showed it
        bool close_when_shown = false;
    };

    Status check_action_type(const Options& options) const {
        if (options.action_type && !m_action_types.contains(*options.action_type))
            return Error{"notification action type not registered: " + *options.action_type};
        return {};
    }

    // A notification with the id or the tag of one on screen takes its place there. `done`
    // gets its id once the server has shown it, or why it was not shown.
    void show(Options options, const std::string& window_label, std::function<void(Result<std::int64_t>)> done) {
        if (Status known = check_action_type(options); !known)
            return done(known.error());
        NotificationRequest request;
        request.app_name = m_app_name;
        request.desktop_entry = m_desktop_entry;
        request.icon = m_desktop_entry;
        request.title = std::move(options.title);
        request.body = std::move(options.body);
        request.silent = options.silent;
        if (options.action_type)
            request.actions = m_action_types.at(*options.action_type);

        const auto replaced = std::find_if(m_shown.begin(), m_shown.end(), [&](const Shown& shown) {
            return !shown.close_when_shown &&
                   ((options.id && shown.id == *options.id) || (!options.tag.empty() && shown.tag == options.tag));
        });
        std::int64_t id = options.id ? *options.id : next_id();
        if (replaced != m_shown.end()) {
            if (!options.id)
                id = replaced->id;
            if (replaced->server_id) {
                request.replaces = *replaced->server_id;
                m_shown.erase(replaced);
            } else {
                replaced->close_when_shown = true;
            }
        }

        const std::uint64_t serial = m_next_serial++;
        options.given["id"] = id;
        m_shown.push_back(
            {serial, id, std::nullopt, std::move(options.tag), std::move(options.given), window_label, false});
        m_port->show(request, [this, serial, done = std::move(done)](Result<std::uint32_t> server_id) {
            done(shown(serial, std::move(server_id)));
        });
    }

    Result<std::int64_t> shown(std::uint64_t serial, Result<std::uint32_t> server_id) {
        const auto entry =
            std::find_if(m_shown.begin(), m_shown.end(), [&](const Shown& shown) { return shown.serial == serial; });
        if (entry == m_shown.end())
            return Error{"the notification was forgotten"};
        const std::int64_t id = entry->id;
        if (!server_id) {
            m_shown.erase(entry);
            return Error{"could not show the notification: " + server_id.error().text};
        }
        if (entry->close_when_shown) {
            m_port->close(*server_id);
            m_shown.erase(entry);
        } else {
            entry->server_id = *server_id;
        }
        return id;
    }

    std::int64_t next_id() {
        while (std::any_of(m_shown.begin(), m_shown.end(), [&](const Shown& shown) { return shown.id == m_next_id; }))
            ++m_next_id;
        return m_next_id++;
    }

    void close_ids(const std::vector<std::int64_t>& ids) {
        std::erase_if(m_shown, [&](Shown& shown) {
            if (std::find(ids.begin(), ids.end(), shown.id) == ids.end())
                return false;
            if (!shown.server_id) {
                shown.close_when_shown = true;
                return false;
            }
            m_port->close(*shown.server_id);
            return true;
        });
    }

    void forget_server_id(std::uint32_t server_id) {
        std::erase_if(m_shown, [&](const Shown& shown) { return shown.server_id == server_id; });
    }

    void action_invoked(std::uint32_t server_id, const std::string& action) {
        const auto entry = std::find_if(m_shown.begin(), m_shown.end(),
                                        [&](const Shown& shown) { return shown.server_id == server_id; });
        if (entry == m_shown.end() || !m_app)
            return;
        m_shared->events.emit(*m_app, action_event,
                              Json{{"id", entry->id}, {"action_id", action}, {"notification", entry->given}});
    }

    // As a browser does: the window of the page that showed the notification comes forward,
    // and the page's Notification object hears "click".
    void clicked(std::uint32_t server_id, const Activation& activation) {
        const auto entry = std::find_if(m_shown.begin(), m_shown.end(),
                                        [&](const Shown& shown) { return shown.server_id == server_id; });
        if (entry == m_shown.end() || !m_app)
            return;
        const std::string label = entry->window_label;
        const Json payload{{"id", entry->id}, {"notification", entry->given}};
        if (Window* window = m_app->get_window(label)) {
            (void)window->show();
            (void)window->set_focus(activation);
        }
        m_shared->events.emit(*m_app, click_event, payload, label);
    }

    std::unique_ptr<NotificationPort> m_port;
    std::shared_ptr<SharedState> m_shared;
    Application* m_app = nullptr;
    std::string m_app_name;
    std::string m_desktop_entry;
    std::vector<Shown> m_shown;
    std::int64_t m_next_id = 1;
    std::uint64_t m_next_serial = 1;
    std::map<std::string, std::vector<NotificationRequest::Action>> m_action_types;
    std::vector<Json> m_channels;
};

using N = NotificationService;
constexpr Operation<NotificationService> notification_operations[] = {
    {"is_permission_granted", "isPermissionGranted", &N::is_granted},
    {"request_permission", "requestPermission", &N::granted},
    {"permission_state", "permissionState", &N::granted},
    {"check_permissions", "checkPermissions", &N::granted},
    {"notify", "sendNotification", &N::notify},
    {"show", "show", &N::notify},
    {"batch", "batch", &N::batch},
    {"cancel", "cancel", &N::cancel},
    {"get_pending", "pending", &N::get_pending},
    {"get_active", "active", &N::get_active},
    {"remove_active", "removeActive", &N::remove_active},
    {"register_action_types", "registerActionTypes", &N::register_action_types},
    {"register_listener", "registerListener", &N::register_listener},
    {"create_channel", "createChannel", &N::create_channel},
    {"delete_channel", "removeChannel", &N::delete_channel},
    {"list_channels", "channels", &N::list_channels},
};

}  // namespace

std::span<const Operation<NotificationService>> NotificationService::table() {
    return notification_operations;
}

std::unique_ptr<Service> make_notification_service(std::unique_ptr<NotificationPort> port,
                                                   std::shared_ptr<SharedState> shared) {
    return std::make_unique<NotificationService>(std::move(port), std::move(shared));
}

}  // namespace tressio::shell::services
