#pragma once

#include "shell/seam/shell.h"

namespace tressio::app {

// The bridge's command dispatcher: serves `save_snapshot` and `load_snapshot`.
shell::Dispatch dispatch_command(shell::Application& app, const shell::CommandCall& call, shell::Responder& responder);

}  // namespace tressio::app
