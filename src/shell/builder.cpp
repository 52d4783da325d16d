/*
 * Builds menu items and menus, and collects what an application registers before it starts. The
 * Builder's setters only store their argument in m_registrations and return the Builder for
 * chaining; build then hands the whole set to the platform.
 */
#include "shell/shell.h"

namespace tressio::shell {

Result<MenuItem> make_menu_item(std::string id, std::string text, bool enabled,
                                std::optional<std::string_view> accelerator) {
    if (id.empty())
        return Error{"a menu item needs an id"};
    MenuItem item{std::move(id), std::move(text), enabled, std::nullopt};
    // Without shortcut text the item's accelerator stays empty; text that does not parse fails the
    // whole item rather than dropping the shortcut.
    if (accelerator) {
        auto parsed = parse_accelerator(*accelerator);
        if (!parsed)
            return parsed.error();
        item.accelerator = std::move(*parsed);
    }
    return item;
}

Status Menu::append(MenuItem item) {
    // Ids are unique within a menu: a duplicate is refused and leaves the menu as it was.
    for (const MenuItem& existing : m_items) {
        if (existing.id == item.id)
            return Error{"the menu already has an item with id \"" + item.id + "\""};
    }
    m_items.push_back(std::move(item));
    return {};
}

Builder& Builder::set_command_dispatcher(CommandDispatcher dispatcher) {
    m_registrations.dispatcher = std::move(dispatcher);
    return *this;
}

Builder& Builder::add_service(std::unique_ptr<Service> service) {
    // A null pointer is dropped silently, so this adds no empty entry to the list.
    if (service)
        m_registrations.services.push_back(std::move(service));
    return *this;
}

Builder& Builder::set_setup(SetupStep setup) {
    m_registrations.setup = std::move(setup);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
    // Window event handlers add up, while a second call of the other handler setters replaces the
    // first.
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
    // Ids and handler are replaced together, so a second call also drops the ids of the first.
    m_registrations.action_ids = std::move(ids);
    m_registrations.action_handler = std::move(handler);
    return *this;
}

Builder& Builder::on_library_critical(LibraryCriticalHandler handler) {
    m_registrations.library_critical_handler = handler;
    return *this;
}

Result<std::unique_ptr<RunningApplication>> Builder::build(Configuration configuration) {
    // The registrations are given away with std::move, so everything has to be registered before
    // this call.
    return m_platform.build(std::move(m_registrations), std::move(configuration));
}

}  // namespace tressio::shell
