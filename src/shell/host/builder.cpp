/*
 * Collects the program's handlers and options in one registrations object and hands it, with the
 * configuration, to the platform's build. Setters return the builder for chaining, except the one
 * for shortcuts, which can fail and returns a status. Window event handlers add up, while the
 * other handler setters replace what an earlier call stored. The build moves the registrations
 * out, so everything has to be registered before it.
 */
#include "shell/seam/shell.h"
#include "shell/seam/platform_facts.h"

namespace tressio::shell {

Builder& Builder::set_command_dispatcher(CommandDispatcher dispatcher) {
    m_registrations.dispatcher = std::move(dispatcher);
    return *this;
}

Builder& Builder::enable_notifications() {
    m_registrations.notifications = true;
    return *this;
}

Status Builder::set_global_shortcuts(const std::vector<std::string>& accelerators, std::vector<ShortcutName> names,
                                     ShortcutHandler on_shortcut, ShortcutReachHandler on_reach) {
    // Parsed into a local list first: one accelerator that fails to parse returns its error and
    // leaves the registrations as they were.
    std::vector<Accelerator> parsed;
    parsed.reserve(accelerators.size());
    for (const std::string& text : accelerators) {
        auto accelerator = parse_accelerator(text, primary_modifier());
        if (!accelerator)
            return accelerator.error();
        parsed.push_back(std::move(*accelerator));
    }
    m_registrations.shortcuts = {std::move(parsed), std::move(names), std::move(on_shortcut), std::move(on_reach)};
    return {};
}

Builder& Builder::set_setup(SetupStep setup) {
    m_registrations.setup = std::move(setup);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
    // Handlers run in the order they were added, after the services have seen the event.
    m_registrations.window_event_handlers.push_back(std::move(handler));
    return *this;
}

Builder& Builder::on_page_event(PageEventHandler handler) {
    m_registrations.page_event_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_activation(ActivationHandler handler) {
    m_registrations.activation_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_action(std::vector<std::string> ids, ActionHandler handler) {
    // The ids go to the back end when it is opened; the handler is looked up when an action
    // arrives.
    m_registrations.action_ids = std::move(ids);
    m_registrations.action_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_library_critical(LibraryCriticalHandler handler) {
    m_registrations.library_critical_handler = handler;
    return *this;
}

Builder& Builder::on_download(DownloadReportHandler handler) {
    m_registrations.download_report = std::move(handler);
    return *this;
}

Builder& Builder::on_upgrade_restart(std::function<void()> handler) {
    m_registrations.upgrade_restart_handler = std::move(handler);
    return *this;
}

Result<std::unique_ptr<RunningApplication>> Builder::build(Configuration configuration) {
    return m_platform.build(std::move(m_registrations), std::move(configuration));
}

}  // namespace tressio::shell
