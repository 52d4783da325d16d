#include "shell/host/host.h"

namespace tressio::shell {

namespace {

class HostPlatform final : public Platform {
public:
    HostPlatform() { prepare_native_backend(); }
    Result<std::unique_ptr<RunningApplication>> build(Registrations registrations,
                                                      Configuration configuration) override {
        return Host::create(std::move(registrations), std::move(configuration), open_native_backend);
    }
};

}  // namespace

Platform& native_platform() {
    static HostPlatform platform;
    return platform;
}

}  // namespace tressio::shell
