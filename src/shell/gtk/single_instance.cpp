#include "shell/gtk/single_instance.h"

#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "shell/gtk/guard.h"
#include "shell/gtk/runtime_directory.h"
#include "shell/host/upgrade_restart.h"

namespace tressio::shell::gtk {

namespace {

constexpr const char* application_interface = "org.freedesktop.Application";
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/><arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/><arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)";
constexpr gint hand_over_timeout_ms = 10000;
// A restart takes a few seconds; one that takes longer has failed, and the start carries on.
constexpr guint restart_wait_ms = 15000;

// DBus RequestName flags and replies.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
constexpr guint32 already_owner = 4;

// "ru.tressio.desktop" is served at "/ru/tressio/desktop".
std::string object_path(const std::string& identifier) {
    std::string path = "/" + identifier;
    for (char& c : path) {
        if (c == '.')
            c = '/';
        else if (c == '-')
            c = '_';
    }
    return path;
}

bool request_name(GDBusConnection* bus, const std::string& name) {
    GVariantPtr reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", name.c_str(), do_not_queue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    if (!reply)
        return false;
    guint32 result = 0;
    g_variant_get(reply.get(), "(u)", &result);
    return result == primary_owner || result == already_owner;
}

// Asks the running start to come forward, passing on the launcher's startup notification.
bool hand_over(GDBusConnection* bus, const std::string& name, const std::string& path) {
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
    if (const char* startup_id = std::getenv("DESKTOP_STARTUP_ID"); startup_id && *startup_id)
        g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
    if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token && *token)
        g_variant_builder_add(&platform_data, "{sv}", "activation-token", g_variant_new_string(token));
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, name.c_str(), path.c_str(), application_interface, "Activate", g_variant_new("(a{sv})", &platform_data),
        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, hand_over_timeout_ms, nullptr, nullptr));
    return reply != nullptr;
}

std::optional<std::string> restart_marker_path(const std::string& identifier) {
    auto directory = private_runtime_directory();
    if (!directory)
        return std::nullopt;
    GCharPtr path(g_build_filename(directory->c_str(), (identifier + ".restarting").c_str(), nullptr));
    return std::string(path.get());
}

std::optional<std::string> read_small_file(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr))
        return std::nullopt;
    GCharPtr owned(contents);
    return std::string(contents, length);
}

// Alive and started from the same program (the one this start runs, or the file an upgrade
// has since replaced): not another program that was given the pid again.
bool runs_this_program(std::int64_t pid) {
    const auto comm = read_small_file("/proc/" + std::to_string(pid) + "/comm");
    return comm && comm == read_small_file("/proc/self/comm");
}

struct RestartWait {
    std::string restarting_owner;
    bool owned = false;
    bool given_up = false;
};

void on_name_owner(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* wait = static_cast<RestartWait*>(data);
    wait->owned = owner && wait->restarting_owner != owner;
}

gboolean on_restart_wait_over(gpointer data) {
    static_cast<RestartWait*>(data)->given_up = true;
    return G_SOURCE_REMOVE;
}

// Until a connection other than the restarting run's old one owns the name: the restarted
// run, or a start that got there first. Runs in a context of its own, before the program's loop.
void wait_for_restarted_run(GDBusConnection* bus, const std::string& name, const RestartMarker& marker) {
    GMainContextPtr context(g_main_context_new());
    g_main_context_push_thread_default(context.get());
    RestartWait wait{marker.bus_name};
    const guint watch = g_bus_watch_name_on_connection(bus, name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                       on_name_owner, nullptr, &wait, nullptr);
    GSourcePtr timeout(g_timeout_source_new(restart_wait_ms));
    g_source_set_callback(timeout.get(), on_restart_wait_over, &wait, nullptr);
    g_source_attach(timeout.get(), context.get());
    while (!wait.owned && !wait.given_up)
        g_main_context_iteration(context.get(), TRUE);
    g_source_destroy(timeout.get());
    g_bus_unwatch_name(watch);
    g_main_context_pop_thread_default(context.get());
}

// What this start does about a restart of the running copy: waits for the restarted run
// while one is under way, removes a marker whose run is gone, and says what it found.
MarkerVerdict look_for_restart(GDBusConnection* bus, const std::string& name, const std::optional<std::string>& path) {
    if (!path)
        return MarkerVerdict::none;
    const std::optional<std::string> text = read_small_file(*path);
    const MarkerVerdict verdict = judge_restart_marker(text, getpid(), runs_this_program);
    if (verdict == MarkerVerdict::restarting)
        wait_for_restarted_run(bus, name, *decode_restart_marker(*text));
    else if (verdict == MarkerVerdict::stale)
        (void)g_unlink(path->c_str());
    return verdict;
}

// The platform data is the last argument of each method.
DesktopRequest read_platform_data(GVariant* parameters) {
    DesktopRequest activation;
    GVariantPtr platform_data(g_variant_get_child_value(parameters, g_variant_n_children(parameters) - 1));
    const char* text = nullptr;
    if (g_variant_lookup(platform_data.get(), "desktop-startup-id", "&s", &text) && text)
        activation.startup_id = text;
    if (g_variant_lookup(platform_data.get(), "activation-token", "&s", &text) && text)
        activation.activation_token = text;
    return activation;
}

}  // namespace

struct InstanceCalls {
    // Activate brings the program forward; so does Open, as the program opens no files.
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* instance = static_cast<SingleInstance*>(data);
        DesktopRequest activation = read_platform_data(parameters);
        if (g_strcmp0(method, "ActivateAction") == 0) {
            const char* name = nullptr;
            g_variant_get_child(parameters, 0, "&s", &name);
            const auto& ids = instance->m_action_ids;
            if (std::find(ids.begin(), ids.end(), name) == ids.end()) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                      "no action %s", name);
                return;
            }
            activation.action = name;
        } else if (g_strcmp0(method, "Activate") != 0 && g_strcmp0(method, "Open") != 0) {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                                  method);
            return;
        }
        // Answer first: the caller (another start, the launcher) waits for nothing but this.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (instance->m_on_activation)
            guarded([&] { instance->m_on_activation(activation); });
    }
};

SingleInstance::SingleInstance(RefPtr<GDBusConnection> bus, std::string identifier)
    : m_bus(std::move(bus)), m_identifier(std::move(identifier)) {}

SingleInstance::~SingleInstance() {
    if (m_registration)
        g_dbus_connection_unregister_object(m_bus.get(), m_registration);
}

InstanceClaim claim_single_instance(const std::string& identifier) {
    auto bus = RefPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus)
        return {};
    GErrorOut error;
    GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(introspection, error.receive()));
    if (!node)
        return {};

    // The object is in place before the name is ours, so that a start racing this one finds
    // Activate as soon as it finds the name.
    auto instance = std::make_unique<SingleInstance>(bus, identifier);
    static const GDBusInterfaceVTable vtable{&InstanceCalls::on_method_call, nullptr, nullptr, {}};
    const std::string path = object_path(identifier);
    instance->m_registration = g_dbus_connection_register_object(bus.get(), path.c_str(), node->interfaces[0], &vtable,
                                                                 instance.get(), nullptr, nullptr);
    if (instance->m_registration == 0)
        return {};

    // A start while the running copy restarts waits for the restarted run to hold the name again.
    const std::optional<std::string> marker = restart_marker_path(identifier);
    const bool restarted_here = look_for_restart(bus.get(), identifier, marker) == MarkerVerdict::ours;
    InstanceClaim claim;
    // Twice: the running start may end, or begin to restart, between our request and our call.
    for (int attempt = 0; attempt < 2 && !claim.primary && !claim.handed_over; ++attempt) {
        if (request_name(bus.get(), identifier))
            claim.primary = std::move(instance);
        else if (hand_over(bus.get(), identifier, path))
            claim.handed_over = true;
        else
            (void)look_for_restart(bus.get(), identifier, marker);
    }
    // The restarted run holds the name again, or has handed over and ends: nobody waits for it now.
    if (restarted_here)
        (void)g_unlink(marker->c_str());
    return claim;
}

void SingleInstance::step_aside_for_restart() {
    const gchar* connection = g_dbus_connection_get_unique_name(m_bus.get());
    if (auto path = restart_marker_path(m_identifier); path && connection) {
        const std::string marker = encode_restart_marker({getpid(), connection});
        // Written beside and renamed into place, in a folder only the user can write.
        (void)g_file_set_contents_full(path->c_str(), marker.c_str(), static_cast<gssize>(marker.size()),
                                       G_FILE_SET_CONTENTS_CONSISTENT, 0600, nullptr);
    }
    if (m_registration)
        g_dbus_connection_unregister_object(m_bus.get(), std::exchange(m_registration, 0));
}


}  // namespace tressio::shell::gtk
