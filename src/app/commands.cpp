/*
 * Answers the page's two snapshot commands by name and passes the text to and from the snapshot
 * store under the configured identifier. Each handled command settles its responder before
 * returning, while an unknown name leaves the responder untouched and reports not_handled to the
 * caller.
 */
#include "app/commands.h"

#include "app/snapshot_store.h"

namespace tressio::app {

namespace {

void run_save_snapshot(shell::Application& app, const shell::CommandCall& call, shell::Responder& responder) {
    // A missing key and a value of another type get the same rejection; get_ref below relies on
    // the string check.
    auto json = call.args.find("json");
    if (json == call.args.end() || !json->is_string()) {
        responder.reject("invalid args `json` for command `save_snapshot`: expected a string");
        return;
    }
    Status saved = save_snapshot(app.configuration().identifier, json->get_ref<const std::string&>());
    if (saved)
        responder.resolve(nullptr);
    else
        responder.reject(saved.error().text);
}

void run_load_snapshot(shell::Application& app, shell::Responder& responder) {
    std::optional<std::string> text = load_snapshot(app.configuration().identifier);
    // Having no snapshot is an answer, not an error: the page receives null.
    if (text)
        responder.resolve(std::move(*text));
    else
        responder.resolve(nullptr);
}

}  // namespace

shell::Dispatch dispatch_command(shell::Application& app, const shell::CommandCall& call, shell::Responder& responder) {
    if (call.name == "save_snapshot") {
        run_save_snapshot(app, call, responder);
        return shell::Dispatch::handled;
    }
    if (call.name == "load_snapshot") {
        run_load_snapshot(app, responder);
        return shell::Dispatch::handled;
    }
    return shell::Dispatch::not_handled;
}

}  // namespace tressio::app
