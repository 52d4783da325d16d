/*
 * Turns results into replies to the page and builds the script that gives a service its page-side
 * methods. Each generated method forwards its argument object to invoke() under the operation's
 * full name.
 */
#include "shell/services/table_service.h"

namespace tressio::shell::services {

void reply(Responder& responder, Result<Json> result) {
    if (result)
        responder.resolve(std::move(result.value()));
    else
        responder.reject(result.error().text);
}

std::string page_interface(std::string_view service, std::string_view property,
                           std::span<const std::pair<std::string_view, std::string_view>> methods,
                           std::string_view extra) {
    std::string script =
        "(function () {\n"
        "  'use strict';\n"
        "  var tressio = window.tressio;\n"
        "  if (!tressio || typeof tressio.invoke !== 'function') return;\n"
        "  var invoke = tressio.invoke;\n"
        "  function operation(name) { return function (args) { return invoke(name, args); }; }\n"
        "  var api = {};\n";
    for (const auto& [method, name] : methods) {
        // Method `close` of service `resources` becomes api["close"] =
        // operation("resources.close"); to_json_text supplies the quotes.
        script += "  api[" + to_json_text(method) + "] = operation(" +
                  to_json_text(std::string(service) + "." + std::string(name)) + ");\n";
    }
    // Inserted as raw script, inside the function and before the freeze, so it can still change
    // `api`.
    script += extra;
    script += "  Object.defineProperty(tressio, " + to_json_text(property) +
              ", {enumerable: true, value: Object.freeze(api)});\n"
              "})();\n";
    return script;
}

}  // namespace tressio::shell::services
