/*
 * Runs the program's start-up against a fake platform that records what it is handed, then calls
 * recorded handlers by hand to see what they do. A normal start is judged by the log, the window's
 * recorded calls and the responder's answers. Starts that end the process run in a child and are
 * judged by exit status and log: 1 for a build error, 101 for an internal fault. The last tests
 * look at the thread on which the configuration is built, measuring its stack through a global and
 * making the builder fail.
 */
#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/configuration.h"
#include "app/fault.h"
#include "app/page_recovery.h"
#include "fake_shell.h"
#include "scratch.h"

namespace tressio::test {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::StartsWith;
using Calls = std::vector<std::string>;

// Every run_program that ends the process runs in a death-test child; the child's log
// lands in the scratch directory that the parent then reads.
class Startup : public testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // HOME names this directory and XDG_DATA_HOME is unset, so the snapshot path falls inside
        // the scratch directory and not in the real home.
        std::filesystem::create_directory(m_dir / "home");
    }

    std::vector<std::string> log() const { return log_messages(m_dir.path()); }

    // The environment members below take their values from this directory's path, so it has to be
    // constructed before them; it is also destroyed after them.
    ScratchDir m_dir;
    ScopedEnv m_tmpdir{"TMPDIR", m_dir.path().string()};
    ScopedEnv m_home{"HOME", (m_dir / "home").string()};
    ScopedEnv m_xdg{"XDG_DATA_HOME", std::nullopt};
    FakePlatform m_platform;
};

TEST_F(Startup, HandsTheShellItsRegistrationsAndReturnsTheRunStatus) {
    // A status other than 0 shows that the value is passed through: a run_program that returned a
    // fixed 0 would fail here.
    m_platform.app().set_run_status(7);
    EXPECT_EQ(app::run_program(m_platform), 7);
    EXPECT_EQ(m_platform.builds(), 1);
    EXPECT_EQ(m_platform.app().runs(), 1);

    // The setup step ran once, on the window the shell created from the configuration.
    EXPECT_EQ(log(), (std::vector<std::string>{"запуск", "окно и трей созданы"}));
    ASSERT_EQ(m_platform.app().trays().size(), 1u);
    FakeWindow* main = m_platform.app().find_window("main");
    ASSERT_NE(main, nullptr);
    // Running shows no window and quits nothing by itself.
    EXPECT_TRUE(main->calls().empty());
    EXPECT_TRUE(m_platform.app().exit_codes().empty());

    EXPECT_EQ(m_platform.app().configuration().identifier, "ru.tressio.desktop");
    shell::Registrations& registrations = m_platform.registrations();
    EXPECT_TRUE(registrations.notifications);
    std::vector<std::string> shortcuts;
    for (const shell::Accelerator& accelerator : registrations.shortcuts.accelerators)
        shortcuts.push_back(shell::to_string(accelerator));
    EXPECT_EQ(shortcuts, (std::vector<std::string>{"Ctrl+N", "Ctrl+F", "Ctrl+1", "Ctrl+2", "Ctrl+T"}));

    // The shortcuts come with the shortcut handler.
    ASSERT_TRUE(registrations.shortcuts.on_shortcut);
    // CmdOrCtrl becomes the modifier given as the second argument, here control, so the parsed key
    // matches the registered Ctrl+2.
    auto cash = shell::parse_accelerator("CmdOrCtrl+2", shell::Accelerator::control);
    ASSERT_TRUE(cash);
    // The press's time and token go with it to the focus request.
    registrations.shortcuts.on_shortcut(m_platform.app(), *cash, shell::ShortcutState::pressed, {1200, "key"});
    // Time 1200 and token "key" reappear in set_focus:1200:key, after the window is shown. The
    // script yields true when the page has the function and false when it lacks it; the false
    // answer is fed in next.
    EXPECT_EQ(main->calls(), (Calls{"show", "set_focus:1200:key",
                                    "eval:typeof window.velmoNavigate === 'function' ? "
                                    "(window.velmoNavigate('/cash'), true) : false"}));
    // A page without the function gives way to the production address.
    ASSERT_TRUE(main->answer_script(std::string("false")));
    // The fallback can only be seen once the script has answered. It joins the first configured
    // panel address and the section's path, /cash.
    EXPECT_EQ(main->calls().back(), "navigate:" + std::string(app::configured_panel_urls().front()) + "/cash");

    // The dispatcher is the snapshot commands'.
    ASSERT_TRUE(registrations.dispatcher);
    RecordingResponder responder;
    EXPECT_EQ(registrations.dispatcher(m_platform.app(), {"load_snapshot", Json::object(), "main", ""}, responder),
              shell::Dispatch::handled);
    // Nothing has been saved in the scratch home yet, and a load without a snapshot resolves to
    // null; it is not an error.
    EXPECT_EQ(responder.answers(), std::vector<Answer>{resolved(nullptr)});

    // Two window-event handlers: the one that hides on close, and the one that remembers the
    // panel for the shortcuts.
    ASSERT_EQ(registrations.window_event_handlers.size(), 2u);
    // A second window starts with an empty list of calls and leaves the list of the main window as
    // it was.
    FakeWindow window("main");
    shell::WindowEvent close{shell::WindowEvent::Kind::close_requested};
    registrations.window_event_handlers[0](window, close);
    EXPECT_EQ(window.calls(), Calls{"hide"});
    EXPECT_TRUE(close.close_prevented);
    registrations.window_event_handlers[1](window, close);
    // The list is unchanged, so the second handler adds no call of its own on a close request.
    EXPECT_EQ(window.calls(), Calls{"hide"});
    EXPECT_TRUE(registrations.setup);

    // The Linux back end's own: page recovery, hand-over from another start, library criticals.
    ASSERT_TRUE(registrations.page_event_handler);
    shell::PageEvent crash{shell::PageEvent::Kind::web_process_ended};
    registrations.page_event_handler(window, crash);
    // The "hide" is left from the close request above. The crash adds a delayed reload, not an
    // immediate one, and also a log line, checked at the end.
    EXPECT_EQ(window.calls(), (Calls{"hide", "reload_after:500"}));
    ASSERT_TRUE(registrations.activation_handler);
    main->fail_operations();
    // The calls made so far are counted so that the comparison sees just those of the activation.
    // It still goes on to set_focus after the failing show, and the log below gains no line from
    // it.
    const std::size_t before = main->calls().size();
    registrations.activation_handler(m_platform.app(), {0, "launch"});
    EXPECT_EQ(Calls(main->calls().begin() + static_cast<std::ptrdiff_t>(before), main->calls().end()),
              (Calls{"show", "set_focus:0:launch"}));
    ASSERT_NE(registrations.library_critical_handler, nullptr);
    registrations.library_critical_handler("Gtk: gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' failed");
    // The log covers the whole run: the two lines of the start come first, then one for the page
    // crash and one for the library message, in the order the handlers were called.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "запуск", "окно и трей созданы", "веб-процесс страницы завершился: сбой",
                         "критическая ошибка библиотеки: Gtk: gtk_widget_show: assertion 'GTK_IS_WIDGET (widget)' "
                         "failed"}));
}

TEST_F(Startup, HotKeyServiceGetsStableNamesAndLogsALimitedReach) {
    EXPECT_EQ(app::run_program(m_platform), 0);
    const shell::GlobalShortcuts& hotkeys = m_platform.registrations().shortcuts;

    // Desktops keep the user's choice of keys under these ids: they must not change.
    std::vector<std::string> ids;
    // The ids stand in the order of the accelerators Ctrl+N, Ctrl+F, Ctrl+1, Ctrl+2 and Ctrl+T, so
    // the fourth, cash, belongs to Ctrl+2. Descriptions only have to be present; their wording is
    // free.
    for (const shell::ShortcutName& name : hotkeys.names) {
        ids.push_back(name.id);
        EXPECT_FALSE(name.description.empty()) << name.id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"new-appointment", "clients", "calendar", "cash", "today"}));

    ASSERT_TRUE(hotkeys.on_reach);
    // Three reports give two log lines: full reach adds nothing, while the other two each put
    // their reason before the hint.
    hotkeys.on_reach(shell::ShortcutReach::everywhere, "портал");
    hotkeys.on_reach(shell::ShortcutReach::focused_window, "нет портала");
    hotkeys.on_reach(shell::ShortcutReach::nowhere, "нет ни портала, ни X");
    // Both point to the desktop's own keys for the sections' actions.
    const std::string hint =
        "; клавиши для разделов можно назначить в настройках клавиатуры рабочего стола командами "
        "«gapplication action ru.tressio.desktop <new-appointment|clients|calendar|cash|today>» "
        "(README, «X11 and Wayland»)";
    EXPECT_EQ(log(), (std::vector<std::string>{"запуск", "окно и трей созданы",
                                               "горячие клавиши работают, только пока окно в фокусе: нет портала" + hint,
                                               "глобальные горячие клавиши недоступны: нет ни портала, ни X" + hint}));
}

TEST_F(Startup, HotKeyServiceErrorIsAnInternalFault) {
    // Two of the three texts are bad, and the log names the earlier one, so "Ctrl+" is not
    // reported. Wrapping the call in _Exit means that a run_program that returned would end the
    // child with its own status, and the check for 101 would fail.
    EXPECT_EXIT(std::_Exit(app::run_program(m_platform, {"CmdOrCtrl+N", "CmdOrCtrl+Ё", "Ctrl+"})), ExitedWithCode(101),
                "^$");
    // Only the beginning and the end of the entry are matched; what stands between "panicked at "
    // and the colon is left open.
    EXPECT_THAT(log(), ElementsAre("запуск", AllOf(StartsWith("PANIC: panicked at "),
                                                   EndsWith(":\nрегистрация горячих клавиш: unknown key \"Ё\" in "
                                                            "accelerator \"CmdOrCtrl+Ё\""))));
}

TEST(Builder, GlobalShortcutsReportTheFirstTextThatDoesNotParse) {
    FakePlatform platform;
    shell::Builder builder(platform);
    // Called on the builder directly, the error comes back as a Status in this process, so no
    // child is needed. "Ctrl+Foo" is reported because it precedes "Ctrl+", which is bad as well.
    const Status status = builder.set_global_shortcuts({"CmdOrCtrl+N", "Ctrl+Foo", "Ctrl+"}, {}, nullptr, nullptr);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().text, "unknown key \"Foo\" in accelerator \"Ctrl+Foo\"");
}

TEST_F(Startup, BuildErrorEndsWithStatusOne) {
    // The threadsafe style starts the test anew in the child, so this line runs there too and the
    // child's build fails as arranged.
    m_platform.fail_build("сервис уведомлений не запустился");
    EXPECT_EXIT(std::_Exit(app::run_program(m_platform)), ExitedWithCode(1), "^$");
    // A failed build is logged as FATAL and ends with 1, unlike the faults with 101. The line
    // about window and tray is absent because the setup step was not reached.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "запуск", "FATAL: не удалось запустить приложение: сервис уведомлений не запустился"}));
}

TEST_F(Startup, SetupFailureIsAnInternalFault) {
    // The tray is created in the setup step, so the build gets past its own checks and the tray's
    // error arrives wrapped in the setup hook's message, with status 101.
    m_platform.app().fail_tray_creation("трей недоступен");
    EXPECT_EXIT(std::_Exit(app::run_program(m_platform)), ExitedWithCode(101), "^$");
    EXPECT_THAT(log(), ElementsAre("запуск", AllOf(StartsWith("PANIC: panicked at "),
                                                   EndsWith(":\nFailed to setup app: error encountered during "
                                                            "setup hook: трей недоступен"))));
}

// Carries the measurement out of measure_stack, which has no parameter to write through. It has no
// lock, so it may be read only after the measuring thread has been joined or has handed back its
// result.
std::size_t g_stack_size = 0;

shell::Configuration measure_stack() {
    // Reset first, so a failed query leaves 0 and misses the eight-mebibyte bound; without this an
    // earlier measurement could pass for the new one.
    g_stack_size = 0;
    pthread_attr_t attributes;
    // This GNU extension reports the attributes of the running thread, its actual stack size
    // included. It initialises the object itself, so the object is destroyed only after success.
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &g_stack_size);
        pthread_attr_destroy(&attributes);
    }
    shell::Configuration configuration;
    // A recognisable identifier lets the test see that the configuration returned is the one built
    // here.
    configuration.identifier = "measured";
    return configuration;
}

// Gives measure_stack the signature pthread_create asks for. The configuration is dropped, as just
// the global matters here.
void* measure_default_stack(void*) {
    (void)measure_stack();
    return nullptr;
}

// Lowers the stack size of new threads that ask for none, for the scope. The usual
// default (the stack resource limit, often 8 MiB itself) would hide a thread that
// forgot to ask for its size.
class SmallDefaultStack {
public:
    // Saves the process-wide default, then sets a new one built from fresh attributes. It reaches
    // every thread later created without attributes of its own, so the object should live no
    // longer than the measurement. The setter can refuse the size; m_set keeps the outcome, and
    // the test asserts it before relying on the small default.
    explicit SmallDefaultStack(std::size_t bytes) {
        pthread_getattr_default_np(&m_old);
        pthread_attr_t small;
        pthread_attr_init(&small);
        pthread_attr_setstacksize(&small, bytes);
        m_set = pthread_setattr_default_np(&small) == 0;
        pthread_attr_destroy(&small);
    }
    // A copy would restore and destroy the saved attributes a second time.
    SmallDefaultStack(const SmallDefaultStack&) = delete;
    SmallDefaultStack& operator=(const SmallDefaultStack&) = delete;
    ~SmallDefaultStack() {
        // The saved default has to be put back before the object that holds it is destroyed.
        pthread_setattr_default_np(&m_old);
        pthread_attr_destroy(&m_old);
    }
    bool set() const { return m_set; }

private:
    pthread_attr_t m_old{};
    bool m_set = false;
};

std::size_t default_thread_stack() {
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, measure_default_stack, nullptr) != 0)
        return 0;
    // The join comes before the read: it guarantees that the new thread has finished and that its
    // write to the global is visible here.
    pthread_join(thread, nullptr);
    return g_stack_size;
}

TEST_F(Startup, ConfigurationIsBuiltOnAThreadWithAnEightMebibyteStack) {
    // 256 KiB is 262144 bytes and the bound is 8388608, so a thread that merely takes the default
    // measures far below it, by a factor of about 32.
    constexpr std::size_t small = 256 * 1024;
    constexpr std::size_t eight_mebibytes = 8 * 1024 * 1024;
    SmallDefaultStack default_stack(small);
    ASSERT_TRUE(default_stack.set());
    ASSERT_LT(default_thread_stack(), eight_mebibytes) << "the default must differ for this test to mean anything";

    EXPECT_EQ(app::construct_configuration(measure_stack).identifier, "measured");
    // The bound is a minimum, so a larger stack passes too. The global now holds the value written
    // during construct_configuration, not the one from default_thread_stack.
    EXPECT_GE(g_stack_size, eight_mebibytes);
    EXPECT_EQ(app::construct_configuration(app::make_configuration).identifier, "ru.tressio.desktop");
}

// Two ways for a builder to fail: a standard exception here, app::fault in the next function.
// Neither returns a configuration, and both have to end the process in the same manner.
shell::Configuration throw_while_building() {
    throw std::runtime_error("конфигурация не собрана");
}
shell::Configuration fault_while_building() {
    app::fault("сбой при сборке");
}

TEST_F(Startup, ConfigurationFaultEndsWith101AndOneLineOnStderr) {
    const std::pair<shell::Configuration (*)(), std::string> cases[] = {
        {throw_while_building, "конфигурация не собрана"},
        {fault_while_building, "сбой при сборке"},
    };
    for (const auto& [make, message] : cases) {
        // The check below expects exactly one entry, so the log of the previous case has to go
        // first.
        std::filesystem::remove(m_dir / log_file_name);
        // The handler is installed in the child, so the parent keeps its own state. The pattern
        // allows a single line on stderr, some text and one final newline, although the log entry
        // has a line break before the message.
        EXPECT_EXIT(
            {
                app::install_fault_handler();
                (void)app::construct_configuration(make);
            },
            ExitedWithCode(101), "^[^\n]+\n$");
        // Reported once, on the configuration's thread.
        EXPECT_THAT(log(), ElementsAre(AllOf(StartsWith("PANIC: panicked at "), EndsWith(":\n" + message))));
    }
}

}  // namespace
}  // namespace tressio::test
