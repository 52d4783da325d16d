#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "shell/host/acl.h"
#include "shell/seam/shell.h"

namespace tressio::shell {

// Everything a bridge call can reach: the grants, the dispatcher and the services.
struct BridgeTargets {
    std::span<const Grant> grants;
    const CommandDispatcher& dispatcher;
    std::span<const std::unique_ptr<Service>> services;
};

// The service a "service.operation" name goes to: the one of that name; none for another name.
// Only here is a call's name matched to its service: a service takes what it is handed.
Service* service_for(std::span<const std::unique_ptr<Service>> services, std::string_view command);

// Checks one call from page script and runs it: native commands go to the dispatcher,
// "service.operation" names to their service. `command` and `args_json` are the bytes the
// page sent, whole: a name or argument text with a NUL or that is not UTF-8 is malformed,
// never shortened. The caller and the name are checked first; only then are the arguments
// looked at, within the limits of bridge_limits.h. `withheld_length` is the length of argument
// text the web extension held back as over the limit (`args_json` is then empty), 0 when it
// sent the text. Always answers through `responder`.
void handle_bridge_call(Application& app, const BridgeTargets& targets, std::string_view window_label,
                        const CallingDocument& document, std::string_view command, std::string_view args_json,
                        Responder& responder, std::size_t withheld_length = 0);

}  // namespace tressio::shell
