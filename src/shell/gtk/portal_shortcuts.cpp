/*
 * Brings global shortcuts to the program over D-Bus: the factory at the end connects, names the
 * program to the portal and asks whether shortcuts are offered before it builds the source.
 * Starting that source subscribes to the two key signals and then runs a chain of asynchronous
 * steps, in which the answer to the session request triggers the binding request. Later key
 * signals are matched by session handle and shortcut id and handed to the sink as presses and
 * releases. One request is pending at a time, and the session handle ties binding, signals and
 * closing together.
 */
#include "shell/gtk/portal_shortcuts.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/guard.h"
#include "shell/gtk/key_names.h"
#include "shell/gtk/portal_request.h"

namespace tressio::shell::gtk {

namespace {

constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
// The portal may be started on demand by the first call, at login together with us.
constexpr int startup_call_timeout_ms = 10000;

// Opens a private connection instead of taking the shared one that g_bus_get_sync would return.
// The destructor of PortalShortcuts closes the connection outright, which would cut off other
// users of a shared one. Both steps block, and either failure comes back as the same kind of
// error.
Result<RefPtr<GDBusConnection>> connect_session_bus() {
    GErrorOut address_error;
    GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, address_error.receive()));
    if (!address)
        return Error{"no session bus: " + address_error.to_error().text};
    GErrorOut error;
    auto bus = RefPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.receive()));
    if (!bus)
        return Error{"no session bus: " + error.to_error().text};
    return bus;
}

// Tells the portal which desktop entry we are, so that its dialogs name the program. Only
// possible before any other portal call on the connection; an older portal lacks it.
void register_app_id(GDBusConnection* bus, const std::string& app_id) {
    GErrorOut ignored;
    GVariantPtr reply(
        g_dbus_connection_call_sync(bus, portal_bus_name, portal_object_path, "org.freedesktop.host.portal.Registry",
                                    "Register", g_variant_new("(sa{sv})", app_id.c_str(), nullptr), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, startup_call_timeout_ms, nullptr, ignored.receive()));
}

Status check_global_shortcuts(GDBusConnection* bus) {
    GErrorOut error;
    // Only the arrival of an answer counts, not the version number in it. An answer of a type
    // other than (v) is an error too, and leaves reply null.
    GVariantPtr reply(
        g_dbus_connection_call_sync(bus, portal_bus_name, portal_object_path, "org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", shortcuts_interface, "version"), G_VARIANT_TYPE("(v)"),
                                    G_DBUS_CALL_FLAGS_NONE, startup_call_timeout_ms, nullptr, error.receive()));
    if (!reply)
        return Error{"the desktop portal offers no global shortcuts (" + remote_error_text(error) + ")"};
    return {};
}

struct ModifierName {
    Accelerator::Modifier modifier;
    const char* name;
};

// The order here is the order in the trigger text: control, alt and shift together give
// "CTRL+ALT+SHIFT+", whatever order the bits were set in.
constexpr std::array modifier_names{
    ModifierName{Accelerator::control, "CTRL"},
    ModifierName{Accelerator::alt, "ALT"},
    ModifierName{Accelerator::shift, "SHIFT"},
    ModifierName{Accelerator::super, "LOGO"},
};

// Signal handlers and request callbacks hold a bare pointer to this object, so it can be neither
// copied nor moved and has to let go of them before it dies.
class PortalShortcuts final : public ShortcutSource {
public:
    PortalShortcuts(RefPtr<GDBusConnection> bus, std::vector<PortalShortcut> shortcuts, ShortcutInputSink sink,
                    ShortcutReachHandler on_lost)
        : m_bus(std::move(bus)), m_shortcuts(std::move(shortcuts)), m_sink(std::move(sink)),
          m_on_lost(std::move(on_lost)) {}
    ~PortalShortcuts() override;
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    Status start() override;

private:
    std::string next_token() { return "tressio" + std::to_string(++m_tokens); }
    SignalSubscription subscribe(const char* signal);
    void create_session();
    void on_session_created(Result<GVariantPtr> results);
    void bind_shortcuts();
    void on_shortcuts_bound(Result<GVariantPtr> results);
    static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                          GVariant* parameters, gpointer self);
    const PortalShortcut* find(std::string_view id) const;

    RefPtr<GDBusConnection> m_bus;
    // Not changed after construction: find returns pointers into it, and each ShortcutInput refers
    // to an accelerator kept here.
    std::vector<PortalShortcut> m_shortcuts;
    ShortcutInputSink m_sink;
    ShortcutReachHandler m_on_lost;
    // Empty until the portal has answered CreateSession. Signals carry an object path, which is
    // never empty, so none match before then, and the destructor has nothing to close.
    std::string m_session;
    unsigned m_tokens = 0;
    SignalSubscription m_activated;
    SignalSubscription m_deactivated;
    std::unique_ptr<PortalRequest> m_request;
};

PortalShortcuts::~PortalShortcuts() {
    // What can call back into this object goes first, while its other members are still whole.
    m_request.reset();
    m_activated = {};
    m_deactivated = {};
    if (!m_session.empty())
        g_dbus_connection_call(m_bus.get(), portal_bus_name, m_session.c_str(), "org.freedesktop.portal.Session",
                               "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    // Closing our connection also ends the session for a portal that missed the request.
    g_dbus_connection_flush_sync(m_bus.get(), nullptr, nullptr);
    g_dbus_connection_close_sync(m_bus.get(), nullptr, nullptr);
}

Status PortalShortcuts::start() {
    // Subscribed before the session is asked for, so that no key event can slip by between the
    // session's start and the subscription.
    m_activated = subscribe("Activated");
    m_deactivated = subscribe("Deactivated");
    create_session();
    // Success here means only that the request was handed on: a portal that later gives no
    // session, or binds nothing, is reported through m_on_lost.
    return {};
}

SignalSubscription PortalShortcuts::subscribe(const char* signal) {
    // The match covers sender, interface, signal and object path but not the session, which
    // on_signal compares itself. Both signals share that handler, and it tells them apart by name.
    const guint id = g_dbus_connection_signal_subscribe(m_bus.get(), portal_bus_name, shortcuts_interface, signal,
                                                        portal_object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        &PortalShortcuts::on_signal, this, nullptr);
    return SignalSubscription(m_bus, id);
}

void PortalShortcuts::create_session() {
    m_request = std::make_unique<PortalRequest>(m_bus, next_token());
    GVariantBuilderPtr options = make_variant_builder("a{sv}");
    g_variant_builder_add(options.get(), "{sv}", "handle_token", g_variant_new_string(m_request->token().c_str()));
    g_variant_builder_add(options.get(), "{sv}", "session_handle_token",
                          g_variant_new_string(m_request->token().c_str()));
    m_request->send(shortcuts_interface, "CreateSession", g_variant_new("(a{sv})", options.get()),
                    [this](Result<GVariantPtr> results) { on_session_created(std::move(results)); });
}

void PortalShortcuts::on_session_created(Result<GVariantPtr> results) {
    // This step is over whatever the answer, and bind_shortcuts puts its own request in the same
    // place. The results were passed by value and stay usable.
    m_request.reset();
    const char* session = nullptr;
    // Documented as a string; some portals send an object path.
    if (results && !g_variant_lookup(results->get(), "session_handle", "&s", &session))
        g_variant_lookup(results->get(), "session_handle", "&o", &session);
    if (!results || !session) {
        const std::string why = results ? "no session handle in its answer" : results.error().text;
        if (m_on_lost)
            m_on_lost(ShortcutReach::nowhere, "the desktop portal gave no shortcut session: " + why);
        return;
    }
    m_session = session;
    bind_shortcuts();
}

void PortalShortcuts::bind_shortcuts() {
    GVariantBuilderPtr shortcuts = make_variant_builder("a(sa{sv})");
    for (const PortalShortcut& shortcut : m_shortcuts) {
        GVariantBuilderPtr properties = make_variant_builder("a{sv}");
        g_variant_builder_add(properties.get(), "{sv}", "description",
                              g_variant_new_string(shortcut.description.c_str()));
        // A key without a name gives an empty trigger. The shortcut is still sent, just without a
        // preferred key, instead of being dropped.
        const std::string trigger = portal_trigger(shortcut.accelerator);
        if (!trigger.empty())
            g_variant_builder_add(properties.get(), "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
        g_variant_builder_add(shortcuts.get(), "(sa{sv})", shortcut.id.c_str(), properties.get());
    }
    m_request = std::make_unique<PortalRequest>(m_bus, next_token());
    GVariantBuilderPtr options = make_variant_builder("a{sv}");
    g_variant_builder_add(options.get(), "{sv}", "handle_token", g_variant_new_string(m_request->token().c_str()));
    // No parent window: ours has no exported handle, and the dialog may come while it is hidden.
    m_request->send(shortcuts_interface, "BindShortcuts",
                    g_variant_new("(oa(sa{sv})sa{sv})", m_session.c_str(), shortcuts.get(), "", options.get()),
                    [this](Result<GVariantPtr> results) { on_shortcuts_bound(std::move(results)); });
}

void PortalShortcuts::on_shortcuts_bound(Result<GVariantPtr> results) {
    m_request.reset();
    // A refused binding, or some shortcuts left out in the desktop's dialog, is the user's
    // choice, and needs no word in the log.
    if (!results)
        return;
    // A portal may answer success and bind nothing (KDE's back end before Plasma 6 keeps only
    // the shortcuts given when the session was created): the answer lists what it bound.
    GVariantPtr bound(g_variant_lookup_value(results->get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    // One known id is enough to count as bound. With three shortcuts asked for and one listed, the
    // method returns quietly; an empty list, a list of unknown ids, or no list of this type falls
    // through to m_on_lost.
    for (gsize i = 0; bound && i < g_variant_n_children(bound.get()); ++i) {
        const char* id = nullptr;
        g_variant_get_child(bound.get(), i, "(&s@a{sv})", &id, nullptr);
        if (find(id))
            return;
    }
    if (m_on_lost)
        m_on_lost(ShortcutReach::nowhere, "the desktop portal bound none of the shortcuts");
}

const PortalShortcut* PortalShortcuts::find(std::string_view id) const {
    for (const PortalShortcut& shortcut : m_shortcuts)
        if (shortcut.id == id)
            return &shortcut;
    return nullptr;
}

void PortalShortcuts::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                                GVariant* parameters, gpointer data) {
    auto* self = static_cast<PortalShortcuts*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})")))
        return;
    const char* session = nullptr;
    const char* id = nullptr;
    guint64 timestamp = 0;
    GVariant* options = nullptr;
    g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, &options);
    // The @a{sv} format hands over a reference of its own, released here on every path out. The
    // session and id strings are borrowed from parameters instead.
    GVariantPtr owned_options(options);
    const PortalShortcut* shortcut = self->find(id);
    if (self->m_session != session || !shortcut)
        return;
    guarded([&] {
        // A held shortcut may be activated again by key repeat (ShortcutPresses counts the first).
        if (std::string_view(signal) == "Activated") {
            const char* token = nullptr;
            // Stays null when the portal sent no token, or one that is not a string; the sink then
            // gets an empty text.
            g_variant_lookup(options, "activation_token", "&s", &token);
            self->m_sink(ShortcutInput{shortcut->accelerator, ShortcutState::pressed, 0, token ? token : ""});
        } else {
            self->m_sink(ShortcutInput{shortcut->accelerator, ShortcutState::released, 0, {}});
        }
    });
}

}  // namespace

std::string portal_trigger(const Accelerator& accelerator) {
    const std::string key = keysym_name(accelerator.key);
    if (key.empty())
        return {};
    std::string trigger;
    // Control and super with a key named "n" give "CTRL+LOGO+n": the alt and shift rows find their
    // bits unset and add nothing.
    for (const auto& [modifier, name] : modifier_names) {
        if (accelerator.modifiers & modifier)
            trigger += std::string(name) + "+";
    }
    return trigger + key;
}

Result<std::unique_ptr<ShortcutSource>> make_portal_shortcuts(const std::string& app_id,
                                                               std::vector<PortalShortcut> shortcuts, ShortcutInputSink sink,
                                                               ShortcutReachHandler on_lost) {
    auto bus = connect_session_bus();
    if (!bus)
        return bus.error();
    // This has to stay ahead of the version check, which is itself a portal call. Each of the two
    // calls blocks for up to 10 seconds.
    register_app_id(bus->get(), app_id);
    if (Status offered = check_global_shortcuts(bus->get()); !offered)
        return offered.error();
    return std::unique_ptr<ShortcutSource>(
        std::make_unique<PortalShortcuts>(std::move(*bus), std::move(shortcuts), std::move(sink), std::move(on_lost)));
}

}  // namespace tressio::shell::gtk
