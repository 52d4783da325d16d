#pragma once

// A page-script service driven by one table of its operations: the table is the
// dispatch and the page-side interface (generated from it). Which operations a page may
// call is the grant's list (app/permissions.cpp), checked before a call gets here.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/seam/shell.h"
#include "shell/services/args.h"

namespace tressio::shell::services {

// One call of an operation: who made it and with which arguments.
struct Call {
    Application& app;
    const CommandCall& command;
    Args args;

    // The window the call came from: operations act on it and on nothing else.
    Result<Window*> window() const {
        if (Window* found = app.get_window(command.window_label))
            return found;
        return Error{"window not found: " + command.window_label};
    }
};

// Answers a call with a value or an error.
void reply(Responder& responder, Result<Json> result);

template <typename Owner>
struct Operation {
    std::string_view name;    // after "service.": "inner_size"
    std::string_view method;  // on the page: window.tressio.<property>.<method>
    void (Owner::*run)(const Call&, Responder&);
};

// The page-side interface of a service: `window.tressio.<property>` with one method per
// operation, each taking the argument object and returning the call's promise. `extra`
// runs before the interface is frozen, with `tressio`, `invoke` and the methods in `api`
// at hand: to shape a method that takes a callback, or a standard web interface.
std::string page_interface(std::string_view service, std::string_view property,
                           std::span<const std::pair<std::string_view, std::string_view>> methods,
                           std::string_view extra = {});

// Derived supplies `static constexpr std::string_view service_name`, `page_property` and
// `static std::span<const Operation<Derived>> table()`.
template <typename Derived>
class TableService : public Service {
public:
    std::string_view name() const override { return Derived::service_name; }
    Status initialize(Application&) override { return {}; }

    std::string_view page_script() const override {
        if (m_page_script.empty()) {
            std::vector<std::pair<std::string_view, std::string_view>> methods;
            for (const auto& row : Derived::table())
                methods.emplace_back(row.method, row.name);
            m_page_script = page_interface(Derived::service_name, Derived::page_property, methods, extra_page_script());
        }
        return m_page_script;
    }

    // The bridge matched the name to the service (service_for): what follows "<service>." is
    // the operation.
    Dispatch handle(Application& app, const CommandCall& command, Responder& responder) override {
        const std::string_view name = std::string_view(command.name).substr(Derived::service_name.size() + 1);
        for (const auto& row : Derived::table()) {
            if (row.name == name) {
                const Call call{app, command, Args(command.name, command.args)};
                (static_cast<Derived*>(this)->*row.run)(call, responder);
                return Dispatch::handled;
            }
        }
        return Dispatch::not_handled;
    }

    std::vector<std::string> operations() const override {
        std::vector<std::string> names;
        for (const auto& row : Derived::table())
            names.push_back(std::string(Derived::service_name) + "." + std::string(row.name));
        return names;
    }

protected:
    virtual std::string_view extra_page_script() const { return {}; }

private:
    mutable std::string m_page_script;
};

}  // namespace tressio::shell::services
