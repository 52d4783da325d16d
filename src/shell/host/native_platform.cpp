/*
 * Joins the host to the native back end: one process-wide platform object, made on first use,
 * hands the native opener to Host::create.
 */
#include "shell/host/host.h"
#include "shell/seam/process_restart.h"

#include <utility>

namespace tressio::shell {

namespace {

class HostPlatform final : public Platform {
public:
    HostPlatform() : m_restart_state(take_restart_state()) { prepare_native_backend(); }
    Result<std::unique_ptr<RunningApplication>> build(Registrations registrations,
                                                      Configuration configuration) override {
        // The exchange empties the member, so only the first build gets the state handed on by the
        // run before.
        return Host::create(std::move(registrations), std::move(configuration), open_native_backend,
                            std::exchange(m_restart_state, std::nullopt));
    }

private:
    std::optional<std::string> m_restart_state;
};

}  // namespace

Platform& native_platform() {
    static HostPlatform platform;
    return platform;
}

}  // namespace tressio::shell
