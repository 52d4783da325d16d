/*
 * Supplies pages with the global_shortcut script and carries out no command natively.
 */
#include "shell/services/global_shortcut_service.h"

#include "generated/page_scripts.h"

namespace tressio::shell::services {

namespace {

class GlobalShortcutPageService final : public Service {
public:
    std::string_view name() const override { return "global_shortcut"; }
    Status initialize(Application&) override { return {}; }
    std::string_view page_script() const override { return page_scripts::global_shortcut; }
    // Leaves the responder untouched, so a call that gets this far has no answer from this
    // service.
    Dispatch handle(Application&, const CommandCall&, Responder&) override { return Dispatch::not_handled; }
};

}  // namespace

std::unique_ptr<Service> make_global_shortcut_service() {
    return std::make_unique<GlobalShortcutPageService>();
}

}  // namespace tressio::shell::services
