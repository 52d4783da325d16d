#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/seam/backend.h"

namespace tressio::shell::gtk {

// One running copy of the program per user session: the Linux counterpart of the one
// instance per application that macOS keeps by itself. The first start owns the session-bus
// name of the program's identifier and serves org.freedesktop.Application there; a later
// start calls Activate on it and ends. Without a session bus every start runs alone.
// The same interface lets the desktop start the program (D-Bus activation) and ask it for
// one of its actions (ActivateAction), as docks and `gapplication action` do.
struct InstanceClaim;


class SingleInstance {
public:
    // Called on the main thread.
    using ActivationSink = std::function<void(const DesktopRequest& request)>;

    SingleInstance(RefPtr<GDBusConnection> bus, std::string identifier);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    void on_activation(ActivationSink sink) { m_on_activation = std::move(sink); }
    // ActivateAction answers an error for any other name.
    void set_action_ids(std::vector<std::string> ids) { m_action_ids = std::move(ids); }
    // This run restarts in its own process: it leaves a marker for later starts to wait for
    // the restarted run, and stops answering, as what it would answer the restarted run never
    // sees. The name stays this run's until the process is replaced.
    void step_aside_for_restart();

private:
    friend struct InstanceCalls;
    friend InstanceClaim claim_single_instance(const std::string& identifier);
    RefPtr<GDBusConnection> m_bus;
    std::string m_identifier;
    guint m_registration = 0;  // the Activate object, unregistered when this goes
    ActivationSink m_on_activation;
    std::vector<std::string> m_action_ids;
};

struct InstanceClaim {
    // This start is the session's first: it holds the name until the process ends.
    std::unique_ptr<SingleInstance> primary;
    // The running start has taken over: this one has nothing left to do.
    bool handed_over = false;
};

InstanceClaim claim_single_instance(const std::string& identifier);

}  // namespace tressio::shell::gtk
