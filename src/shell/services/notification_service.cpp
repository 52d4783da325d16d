/*
 * Answers the page's notification calls by passing them to the desktop's notification server and
 * remembering what it shows. A request is read into checked Options, counted against the calling
 * window's allowance, entered in `m_shown` under a serial, and only then sent to the port. The
 * port's answer comes back to shown() with that serial, which records the server's id or drops the
 * entry. Later reports of clicks, actions and closings carry the server's id, and they are matched
 * to an entry through `m_shown` before an event goes to the page. Action types have to be
 * registered before a notification names them, while channels are stored and listed without
 * affecting what is shown.
 */
#include "shell/services/notification_service.h"

#include <algorithm>
#include <map>

#include "generated/page_scripts.h"
#include "shell/services/args.h"
#include "shell/services/shown_notifications.h"
#include "shell/services/table_service.h"
#include "shell/services/text_limits.h"

namespace tressio::shell::services {

namespace {

constexpr std::string_view action_event = "notification:action";
// A click on the notification itself, for the page's Notification objects: {id, notification}.
constexpr std::string_view click_event = "notification:click";
// Notifications in one batch: a day's reminders at a salon are tens.
constexpr std::size_t max_batch = 1000;

// One notification as the page asked for it, checked.
struct Options {
    // Absent when the page leaves the choice to show(), which takes the id of the notification
    // being replaced or the next free one.
    std::optional<std::int64_t> id;
    std::string title;
    std::string body;
    std::string tag;
    // Has to name a type in `m_action_types` by the time the notification is shown.
    std::optional<std::string> action_type;
    bool silent = false;
    Json given;  // the page's object, listed back by get_active
    std::size_t size = 0;  // the page's object as JSON text
    // Filled by keep() once the fields are checked, then moved into the entry in `m_shown`.
    Kept kept;
};

// Reads one notification from `object`, which is the whole argument object for notify() and one
// list entry for batch(). `operation` is the command name used in the error texts.
Result<Options> read_options(std::string_view operation, const Json& object) {
    if (!object.is_object())
        return Error{"invalid args `notifications` for command `" + std::string(operation) + "`: expected objects"};
    // Args reads keys from an object, so anything else has to be turned away before this.
    const Args args(operation, object);
    Options options;
    auto id = args.optional<std::int64_t>("id");
    auto title = args.text("title", max_label_bytes);
    auto body = args.optional_text("body", max_label_bytes);
    auto tag = args.optional_text("tag", max_name_bytes);
    auto action_type = args.optional_text("action_type_id", max_name_bytes);
    auto silent = args.optional<bool>("silent");
    auto size = kept_object_size(object, "the notification");
    // The fields are read first and checked together here; the dereferences below rely on none of
    // them holding an error.
    if (const Error* error = first_error(id, title, body, tag, action_type, silent, size))
        return *error;
    options.size = *size;
    options.id = *id;
    options.title = std::move(*title);
    // Two layers: the result was checked above, and the optional inside it is empty when the page
    // gave no body.
    options.body = body->value_or("");
    options.tag = tag->value_or("");
    options.action_type = std::move(*action_type);
    options.silent = silent->value_or(false);
    // The whole object is copied, including fields not read here, because get_active() and the
    // events hand it back to the page.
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
        // Both forms can be mixed: `[3, {"id": 7}]` gives 3 and 7. An object without `id` stands
        // for itself and fails the integer test below, as does 2.5. The `contains` test has to
        // come first, since a const Json cannot be indexed by a key it lacks.
        const Json& id = entry.is_object() && entry.contains("id") ? entry["id"] : entry;
        if (!id.is_number_integer())
            return args.invalid("notifications", "a list of notification ids");
        ids.push_back(id.get<std::int64_t>());
    }
    return ids;
}

// A channel or an action type as the page gave it, counted against its page's allowance.
struct KeptObject {
    Json object;
    Kept kept;
};
// The actions of one registered type. `kept` sits beside them so that replacing the type in
// `m_action_types` replaces its count as well.
struct ActionType {
    std::vector<NotificationRequest::Action> actions;
    Kept kept;
};

// A missing or non-text field becomes an empty string instead of an error. register_action_types()
// then refuses an empty id, while an empty title is let through.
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
        // The callbacks hold `this`. The service owns the port, and the port makes no calls once
        // destroyed, so none of them can reach a service that is gone. They are set before
        // initialize() has run, which is why the handlers test `m_app`.
        m_port->set_events({
            [this](std::uint32_t server_id, const std::string& action) { action_invoked(server_id, action); },
            [this](std::uint32_t server_id, NotificationClosed) { forget_server_id(server_id); },
            [this](std::uint32_t server_id, const Activation& activation) { clicked(server_id, activation); },
        });
    }
    // A copy could not work: the port's callbacks point at this one object.
    NotificationService(const NotificationService&) = delete;
    NotificationService& operator=(const NotificationService&) = delete;

    Status initialize(Application& app) override {
        m_app = &app;
        const auto& config = app.configuration();
        // The identifier stands in as the visible name when the package has no product name.
        m_app_name = config.package.product_name.empty() ? config.identifier : config.package.product_name;
        m_desktop_entry = config.identifier;
        return {};
    }

    // Answers with the permission as a word, where is_granted() answers with a boolean.
    void granted(const Call&, Responder& responder) { responder.resolve("granted"); }
    void is_granted(const Call&, Responder& responder) { responder.resolve(true); }

    void notify(const Call& call, Responder& responder) {
        auto options = read_options(call.command.name, call.args.object());
        if (options) {
            // A refused allowance is folded into `options`, so that reading and counting share the
            // one error exit below.
            if (Status kept = keep(call, *options); !kept)
                options = kept.error();
        }
        if (!options)
            return reply(responder, options.error());
        // The server answers after this call has returned, so the reply is deferred. It is held by
        // a shared pointer because std::function requires a callable that can be copied.
        std::shared_ptr<Responder> later = responder.defer();
        show(std::move(*options), call.command.window_label,
             [later](Result<std::int64_t> id) { reply(*later, id ? Result<Json>(*id) : Result<Json>(id.error())); });
    }

    // Every notification is checked before any is shown; the answer is their ids, in order,
    // once the server has answered for all of them, or the failure.
    void batch(const Call& call, Responder& responder) {
        const Json* list = call.args.find("notifications");
        if (!list || !list->is_array())
            return reply(responder, call.args.invalid("notifications", "a list"));
        // Checked before any entry is read: 1000 notifications pass, 1001 are refused as a whole.
        if (list->size() > max_batch)
            return reply(responder, call.args.invalid("notifications", "at most " + std::to_string(max_batch) +
                                                                           " notifications in one batch"));
        // The work goes in three passes: read every entry, then check action types and count
        // allowances, then show. If the third of three entries lacks a title, the first two are
        // not shown either.
        std::vector<Options> checked;
        for (const Json& entry : *list) {
            auto options = read_options(call.command.name, entry);
            if (!options)
                return reply(responder, options.error());
            checked.push_back(std::move(*options));
        }
        for (Options& options : checked) {
            // show() makes this check too, but by then earlier notifications of the batch would
            // already be with the server.
            Status fits = check_action_type(options);
            if (fits)
                fits = keep(call, options);
            if (!fits)
                return reply(responder, fits.error());
        }
        // Collects the answers for one batch. The callbacks share ownership of it, so it lives
        // until the last of them is gone.
        struct Batch {
            std::unique_ptr<Responder> responder;
            std::vector<std::int64_t> ids;
            std::optional<Error> failure;
            std::size_t waiting = 0;
            // Answers may come in any order, so each id goes to the slot of its notification. With
            // three waiting, the count goes 3, 2, 1, 0 and the reply is sent at 0. If the second
            // fails, the reply is that failure, though the other two were shown; of several
            // failures the first to arrive is reported.
            void settle(std::size_t index, Result<std::int64_t> id) {
                if (id)
                    ids[index] = *id;
                else if (!failure)
                    failure = id.error();
                if (--waiting == 0)
                    reply(*responder, failure ? Result<Json>(*failure) : Result<Json>(Json(ids)));
            }
        };
        // With no notifications settle() would never run, and a deferred reply would stay
        // unanswered.
        if (checked.empty())
            return responder.resolve(Json::array());
        auto batch = std::make_shared<Batch>();
        batch->responder = responder.defer();
        batch->ids.resize(checked.size());
        // Set to the full count before the first show(), because show() can call back at once when
        // it refuses. Counting up inside the loop could reach 0 early and reply more than once.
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
        // Does not wait for the server: the page gets its answer as soon as the closing has been
        // asked for.
        close_ids(*ids);
        responder.resolve(nullptr);
    }

    // Without `notifications`, every active notification.
    void remove_active(const Call& call, Responder& responder) {
        if (!call.args.find("notifications")) {
            // The serials are gathered first because close() erases entries from `m_shown` as it
            // goes. Notifications still waiting for the server are included, although get_active()
            // does not list them.
            std::vector<ShownNotifications::Serial> all;
            for (const auto& [serial, shown] : m_shown.in_order())
                all.push_back(serial);
            close(all);
            return responder.resolve(nullptr);
        }
        cancel(call, responder);
    }

    void get_pending(const Call&, Responder& responder) { responder.resolve(Json::array()); }

    void get_active(const Call&, Responder& responder) {
        Json active = Json::array();
        for (const auto& [serial, shown] : m_shown.in_order()) {
            // Leaves out those the server has not answered for yet and those due to be closed as
            // soon as it does.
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
        // Types are gathered here and moved into `m_action_types` only after all have passed, so a
        // bad entry late in the list leaves the earlier registrations as they were.
        std::map<std::string, ActionType> read;
        for (const Json& type : *types) {
            // The tests run in this order because each relies on the one before: the key is looked
            // up only in an object, and the length is taken only of a string. The limit counts
            // bytes, not characters.
            if (!type.is_object() || !type.contains("id") || !type["id"].is_string() ||
                type["id"].get_ref<const std::string&>().size() > max_name_bytes)
                return reply(responder, call.args.invalid("types", "a list of objects with a text `id` of at most " +
                                                                       std::to_string(max_name_bytes) + " bytes"));
            auto size = kept_object_size(type, "the action type");
            if (!size)
                return reply(responder, size.error());
            ActionType& read_type = read[type["id"].get<std::string>()];
            if (type.contains("actions") && type["actions"].is_array()) {
                for (const Json& action : type["actions"])
                    read_type.actions.push_back(read_action(action));
            }
            // The id is what the page receives as `action_id` when the user picks the action, so
            // none may be empty.
            if (std::any_of(read_type.actions.begin(), read_type.actions.end(),
                            [](const auto& action) { return action.id.empty(); }))
                return reply(responder, call.args.invalid("types", "actions with a text `id`"));
            auto kept = m_shared->resources.keep(call.command.window_label, static_cast<std::int64_t>(*size));
            if (!kept)
                return reply(responder, kept.error());
            read_type.kept = std::move(*kept);
        }
        for (auto& [id, type] : read)
            m_action_types[id] = std::move(type);
        responder.resolve(nullptr);
    }

    // A click on a notification's action reaches the listener as the event
    // "notification:action" with {id, action_id, notification}.
    void register_listener(const Call& call, Responder& responder) {
        listen_for(m_shared->events, call, responder, std::string(action_event), std::nullopt);
    }

    void create_channel(const Call& call, Responder& responder) {
        auto id = call.args.text("id", max_name_bytes);
        auto name = call.args.text("name", max_label_bytes);
        auto size = kept_object_size(call.args.object(), "the channel");
        if (const Error* error = first_error(id, name, size))
            return reply(responder, *error);
        // Counted before the old channel is removed, so that a refusal leaves an earlier channel
        // with this id in place.
        auto kept = m_shared->resources.keep(call.command.window_label, static_cast<std::int64_t>(*size));
        if (!kept)
            return reply(responder, kept.error());
        // A channel created again replaces the earlier one and moves to the end of the list.
        // Indexing by `id` relies on each stored object having one, which the check above ensures.
        std::erase_if(m_channels, [&](const KeptObject& channel) { return channel.object["id"] == *id; });
        m_channels.push_back({call.args.object(), std::move(*kept)});
        responder.resolve(nullptr);
    }
    void delete_channel(const Call& call, Responder& responder) {
        auto id = call.args.required<std::string>("id");
        if (!id)
            return reply(responder, id.error());
        // An id that matches no channel removes nothing and still counts as success.
        std::erase_if(m_channels, [&](const KeptObject& channel) { return channel.object["id"] == *id; });
        responder.resolve(nullptr);
    }
    void list_channels(const Call&, Responder& responder) {
        Json channels = Json::array();
        for (const KeptObject& channel : m_channels)
            channels.push_back(channel.object);
        responder.resolve(std::move(channels));
    }

protected:
    std::string_view extra_page_script() const override { return page_scripts::notification; }

private:
    using Shown = ShownNotification;

    Status check_action_type(const Options& options) const {
        if (options.action_type && !m_action_types.contains(*options.action_type))
            return Error{"notification action type not registered: " + *options.action_type};
        return {};
    }

    // The notification's object counted against the calling page's allowance.
    Status keep(const Call& call, Options& options) {
        auto kept = m_shared->resources.keep(call.command.window_label, static_cast<std::int64_t>(options.size));
        if (!kept)
            return kept.error();
        // From here the count travels with the notification: into its entry in show(), and away
        // with it when the entry is erased.
        options.kept = std::move(*kept);
        return {};
    }

    // A notification with the id or the tag of one on screen takes its place there. `done`
    // gets its id once the server has shown it, or why it was not shown.
    void show(Options options, const std::string& window_label, std::function<void(Result<std::int64_t>)> done) {
        // notify() relies on this check, as it makes none of its own. `done` is then called before
        // show() returns. It also guarantees that the `at` below finds the type.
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
            request.actions = m_action_types.at(*options.action_type).actions;

        // Looked up before the new entry is added, so that a notification cannot be found as its
        // own predecessor.
        Shown* replaced = m_shown.first_open(options.id, options.tag);
        std::int64_t id = options.id ? *options.id : next_id();
        if (replaced) {
            // Without an id of its own, the new notification takes over the old one's. If id 5
            // with tag "x" is on screen under server id 42, a new one with tag "x" and no id
            // becomes 5 and asks the server to replace 42.
            if (!options.id)
                id = replaced->id;
            if (replaced->server_id) {
                request.replaces = *replaced->server_id;
                // `replaced` points into `m_shown`, so its id and server id have to be read before
                // this.
                m_shown.erase(replaced->serial);
            } else {
                // The server has not yet named the old one, so there is nothing to put in
                // `replaces`. It is marked instead, and shown() closes it when its id arrives.
                m_shown.close_when_shown(*replaced);
            }
        }

        // Written into the page's own object even when the page chose no id, so that an object
        // listed by get_active() can be passed back to cancel().
        options.given["id"] = id;
        Shown entry;
        entry.id = id;
        entry.tag = std::move(options.tag);
        entry.given = std::move(options.given);
        entry.window_label = window_label;
        entry.kept = std::move(options.kept);
        // The entry is added before the port is called, so that the answer can find it. The
        // callback keeps the serial rather than a pointer, because the entry may be erased before
        // the server answers.
        const auto serial = m_shown.add(std::move(entry)).serial;
        m_port->show(request, [this, serial, done = std::move(done)](Result<std::uint32_t> server_id) {
            done(shown(serial, std::move(server_id)));
        });
    }

    // Takes the server's answer for one entry and returns the page's id, or why there is none.
    Result<std::int64_t> shown(ShownNotifications::Serial serial, Result<std::uint32_t> server_id) {
        Shown* entry = m_shown.find(serial);
        if (!entry)
            return Error{"the notification was forgotten"};
        // Copied out now because the entry may be erased below.
        const std::int64_t id = entry->id;
        if (!server_id) {
            m_shown.erase(serial);
            return Error{"could not show the notification: " + server_id.error().text};
        }
        // Closed or replaced by the page while the server was still working on it. The caller
        // still gets the id, since the server did show it.
        if (entry->close_when_shown) {
            m_port->close(*server_id);
            m_shown.erase(serial);
        } else {
            m_shown.set_server_id(*entry, *server_id);
        }
        return id;
    }

    // Passes over ids the page chose itself: if 1 and 2 are in use and the counter is at 1, this
    // returns 3 and leaves the counter at 4.
    std::int64_t next_id() {
        while (m_shown.id_in_use(m_next_id))
            ++m_next_id;
        return m_next_id++;
    }

    void close_ids(const std::vector<std::int64_t>& ids) { close(m_shown.with_ids(ids)); }

    // Those on screen close now, those in flight once the server has shown them.
    void close(const std::vector<ShownNotifications::Serial>& serials) {
        for (const auto serial : serials) {
            // The result is used unchecked, so callers pass serials just taken from `m_shown`.
            Shown* shown = m_shown.find(serial);
            if (!shown->server_id) {
                m_shown.close_when_shown(*shown);
                continue;
            }
            // The server's id is read from the entry, so the close has to come before the erase.
            m_port->close(*shown->server_id);
            m_shown.erase(serial);
        }
    }

    // Drops the entries whatever the reason for the closing. One closed through close() is already
    // erased by then, so its report finds nothing.
    void forget_server_id(std::uint32_t server_id) {
        for (const auto serial : m_shown.with_server_id(server_id))
            m_shown.erase(serial);
    }

    void action_invoked(std::uint32_t server_id, const std::string& action) {
        const Shown* entry = m_shown.find_server_id(server_id);
        if (!entry || !m_app)
            return;
        m_shared->events.emit(*m_app, action_event,
                              Json{{"id", entry->id}, {"action_id", action}, {"notification", entry->given}});
    }

    // As a browser does: the window of the page that showed the notification comes forward,
    // and the page's Notification object hears "click".
    void clicked(std::uint32_t server_id, const Activation& activation) {
        const Shown* entry = m_shown.find_server_id(server_id);
        if (!entry || !m_app)
            return;
        // Label and payload are copied before the window is touched, so nothing after this depends
        // on `entry` still being there.
        const std::string label = entry->window_label;
        const Json payload{{"id", entry->id}, {"notification", entry->given}};
        // If the window has since gone, nothing is brought forward, but the event is still emitted
        // with its label.
        if (Window* window = m_app->get_window(label)) {
            (void)window->show();
            (void)window->set_focus(activation);
        }
        m_shared->events.emit(*m_app, click_event, payload, label);
    }

    std::unique_ptr<NotificationPort> m_port;
    std::shared_ptr<SharedState> m_shared;
    // Null until initialize() has run; clicks and actions arriving before that are dropped.
    Application* m_app = nullptr;
    std::string m_app_name;
    std::string m_desktop_entry;
    // Entries are known by three numbers: the serial, which exists from the moment of adding; the
    // page's id; and the server's id, which is unset until the server answers.
    ShownNotifications m_shown;
    std::int64_t m_next_id = 1;
    std::map<std::string, ActionType> m_action_types;
    std::vector<KeptObject> m_channels;
};

using N = NotificationService;
// Several names may share a handler: `notify` and `show` do the same work, and three of the
// permission calls answer "granted".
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

// Defined after the class because the table takes the addresses of its member functions.
std::span<const Operation<NotificationService>> NotificationService::table() {
    return notification_operations;
}

std::unique_ptr<Service> make_notification_service(std::unique_ptr<NotificationPort> port,
                                                   std::shared_ptr<SharedState> shared) {
    return std::make_unique<NotificationService>(std::move(port), std::move(shared));
}

}  // namespace tressio::shell::services
