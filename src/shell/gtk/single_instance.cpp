#include "shell/gtk/single_instance.h"

#include <algorithm>
#include <cstdlib>

#include "shell/gtk/guard.h"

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

SingleInstance::SingleInstance(RefPtr<GDBusConnection> bus) : m_bus(std::move(bus)) {}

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
    auto instance = std::make_unique<SingleInstance>(bus);
    static const GDBusInterfaceVTable vtable{&InstanceCalls::on_method_call, nullptr, nullptr, {}};
    const std::string path = object_path(identifier);
    instance->m_registration = g_dbus_connection_register_object(bus.get(), path.c_str(), node->interfaces[0], &vtable,
                                                                 instance.get(), nullptr, nullptr);
    if (instance->m_registration == 0)
        return {};

    // Twice: the running start may end between our request and our call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (request_name(bus.get(), identifier))
            return {std::move(instance), false};
        if (hand_over(bus.get(), identifier, path))
            return {nullptr, true};
    }
    return {};
}


}  // namespace tressio::shell::gtk
