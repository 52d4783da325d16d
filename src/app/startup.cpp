/*
 * Takes the program from launch to its exit status: it installs the fault handler, registers
 * callbacks with a shell builder, makes the configuration, builds the application and enters its
 * event loop. The shortcut, window and section-action callbacks share one PanelReturn, so the
 * panel address that window events record is the one a later shortcut or action uses. The
 * configuration is made after the callbacks are registered, on a separate thread that hands its
 * result back through a job on the waiting caller's stack.
 */
#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "app/commands.h"
#include "app/configuration.h"
#include "app/data_dir.h"
#include "app/download_report.h"
#include "app/fault.h"
#include "app/log.h"
#include "app/main_window.h"
#include "app/os_error.h"
#include "app/page_recovery.h"
#include "app/shortcuts.h"

namespace tressio::app {

namespace {

constexpr std::size_t configuration_stack_size = 8 * 1024 * 1024;

struct ConfigurationJob {
    shell::Configuration (*make)();
    std::optional<shell::Configuration> result;
};

// An exception leaving a thread's start function would terminate the process, so it goes to the
// fault code here and InternalFault is swallowed. The caller learns of the failure from the empty
// result.
void* construct_on_thread(void* data) {
    auto* job = static_cast<ConfigurationJob*>(data);
    try {
        job->result = job->make();
    } catch (...) {
        try {
            fault_from_exception(std::current_exception());
        } catch (const InternalFault&) {
            // Reported; this thread's work ends here.
        }
    }
    return nullptr;
}

void setup_or_fault(shell::Application& app) {
    if (Status status = setup_app(app); !status)
        fault("Failed to setup app: error encountered during setup hook: " + status.error().text);
}

}  // namespace

shell::Configuration construct_configuration(shell::Configuration (*make)()) {
    ConfigurationJob job{make, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The pthread calls return their error number instead of setting errno, so that number is kept
    // for the fault text.
    int error = pthread_attr_setstacksize(&attributes, configuration_stack_size);
    pthread_t thread{};
    if (error == 0)
        error = pthread_create(&thread, &attributes, construct_on_thread, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fault("unable to create thread with 8MiB stack: " + os_error_text(error));
    // The join must come before the result is read and before this function returns: the thread
    // writes into this stack frame.
    pthread_join(thread, nullptr);
    if (!job.result) {
        // The _exit below runs no exit handlers and flushes no stdio buffers; stderr is
        // unbuffered, so the message still gets out.
        std::fputs("tressio-desktop: constructing the generated configuration faulted\n", stderr);
        ::_exit(101);
    }
    return std::move(*job.result);
}

int run_program(shell::Platform& platform, const std::vector<std::string>& shortcuts) {
    install_fault_handler();
    log_line("запуск");

    shell::Builder builder(platform);
    builder.set_command_dispatcher(dispatch_command);
    builder.enable_notifications();

    auto panel = std::make_shared<PanelReturn>(configured_panel_urls());
    Status shortcuts_set = builder.set_global_shortcuts(
        shortcuts, shortcut_names(),
        [panel](shell::Application& app, const shell::Accelerator& shortcut, shell::ShortcutState state,
                const shell::Activation& activation) { on_shortcut(app, shortcut, state, activation, *panel); },
        on_shortcut_reach);
    if (!shortcuts_set)
        fault("регистрация горячих клавиш: " + shortcuts_set.error().text);

    builder.set_setup(setup_or_fault);
    builder.on_window_event(on_window_event);
    builder.on_window_event(
        [panel](shell::Window& window, shell::WindowEvent& event) { panel->on_window_event(window, event); });
    builder.on_page_event(PageRecovery());
    builder.on_activation(on_activation);
    builder.on_action(section_action_ids(),
                      [panel](shell::Application& app, std::string_view id, const shell::Activation& activation) {
                          on_section_action(app, id, activation, *panel);
                      });
    builder.on_library_critical(report_library_critical);
    builder.on_download(report_download);
    builder.on_upgrade_restart([] { log_line("программа обновлена: перезапуск"); });

    shell::Configuration configuration = construct_configuration(make_configuration);
    // Needs the identifier while the configuration still holds it: the build call below moves the
    // configuration away.
    keep_app_data_dir_private(configuration.identifier);

    auto app = builder.build(std::move(configuration));
    if (!app) {
        log_line("FATAL: не удалось запустить приложение: " + app.error().text);
        return 1;
    }
    return (*app)->run();
}

}  // namespace tressio::app
