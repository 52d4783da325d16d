/*
 * Lets page script drop its handles through a one-row operation table. A handle is looked up under
 * the label of the window the call came from, so a page can't close another window's handle;
 * replacing a page empties that window's table.
 */
#include "shell/services/builtin_services.h"
#include "shell/services/table_service.h"

namespace tressio::shell::services {

namespace {

// Releases what page script holds by handle: one handle on request, all of a window's when
// its page goes away.
class ResourcesService final : public TableService<ResourcesService> {
public:
    static constexpr std::string_view service_name = "resources";
    static constexpr std::string_view page_property = "resources";
    static std::span<const Operation<ResourcesService>> table();

    explicit ResourcesService(std::shared_ptr<SharedState> shared) : m_shared(std::move(shared)) {}

    void close(const Call& call, Responder& responder) {
        auto rid = call.args.required<std::int64_t>("rid");
        if (!rid)
            return reply(responder, rid.error());
        // A handle closed before is gone from the table, so a second close of the same rid is
        // rejected rather than ignored.
        if (!m_shared->resources.close(call.command.window_label, *rid))
            return reply(responder, call.args.invalid("rid", "the handle of something this page holds"));
        responder.resolve(nullptr);
    }

    // Counted objects with another owner outlive this and still weigh on the window's next page.
    void page_replaced(Application&, Window& window) override { m_shared->resources.close_all(window.label()); }

private:
    std::shared_ptr<SharedState> m_shared;
};

constexpr Operation<ResourcesService> resources_operations[] = {
    {"close", "close", &ResourcesService::close},
};

}  // namespace

std::span<const Operation<ResourcesService>> ResourcesService::table() {
    return resources_operations;
}

std::unique_ptr<Service> make_resources_service(std::shared_ptr<SharedState> shared) {
    return std::make_unique<ResourcesService>(std::move(shared));
}

}  // namespace tressio::shell::services
