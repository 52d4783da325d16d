#pragma once

// A shell without a display: windows and an application that record what the program
// asks of them, a platform for the startup sequence, and a responder that keeps answers.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/seam/shell.h"

namespace tressio::test {

// Records every operation in order: "show", "set_focus" ("set_focus:<server time>:<token>" when
// it hands on the user's input), "hide", "eval:<script>",
// "event:<document>=<listener ids>;…:<message>", "reload", "reload_after:<ms>", "navigate:<url>". A script
// that wants an answer waits for answer_script().
class FakeWindow : public shell::Window {
public:
    explicit FakeWindow(std::string label) : m_label(std::move(label)) {}

    const std::string& label() const override { return m_label; }
    Status show() override { return record("show"); }
    Status hide() override { return record("hide"); }
    Status set_focus(const shell::Activation& activation) override {
        if (activation.server_time == 0 && activation.token.empty())
            return record("set_focus");
        return record("set_focus:" + std::to_string(activation.server_time) + ":" + activation.token);
    }
    Status evaluate_script(std::string script) override { return record("eval:" + script); }
    // One entry per delivery: "event:<document>=<id>,<id>;…:<message>".
    Status send_event(const shell::EventDelivery& delivery) override {
        std::string documents;
        for (const auto& document : delivery.documents) {
            documents += (documents.empty() ? "" : ";") + std::to_string(document.number) + "=";
            for (std::size_t i = 0; i < document.listeners.size(); ++i)
                documents += (i ? "," : "") + std::to_string(document.listeners[i]);
        }
        return record("event:" + documents + ":" + delivery.message);
    }
    Status evaluate_script_with_answer(std::string script, std::chrono::milliseconds, ScriptAnswer done) override {
        Status status = record("eval:" + script);
        if (status)
            m_waiting.push_back(std::move(done));
        return status;
    }
    // Answers the oldest script still waiting; returns whether one was.
    bool answer_script(Result<std::string> answer) {
        if (m_waiting.empty())
            return false;
        ScriptAnswer done = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        done(std::move(answer));
        return true;
    }
    std::string url() const override { return m_url; }
    void set_url(std::string url) { m_url = std::move(url); }
    shell::WindowState state() const override { return m_state; }
    Status toggle_maximize() override {
        m_state.maximized = !m_state.maximized;
        return record("toggle_maximize");
    }
    shell::Rect web_view_bounds() const override { return {{0, 0}, m_state.inner.size}; }
    Result<bool> toggle_inspector() override {
        m_inspector_open = !m_inspector_open;
        return m_inspector_open;
    }

    shell::WindowState& state() { return m_state; }
    Status reload() override { return record("reload"); }
    Status reload_after(std::chrono::milliseconds delay) override {
        return record("reload_after:" + std::to_string(delay.count()));
    }
    Status navigate(std::string url) override { return record("navigate:" + url); }
    Status reload_bypassing_cache() override { return record("reload_bypassing_cache"); }
    // The page's history as the test sets it: the address `step` entries away.
    std::optional<std::string> history_neighbour(int step) const override {
        for (const auto& [at, url] : m_history) {
            if (at == step)
                return url;
        }
        return std::nullopt;
    }
    void set_history(std::vector<std::pair<int, std::string>> history) { m_history = std::move(history); }
    Status go_in_history(int step) override { return record("history:" + std::to_string(step)); }
    Status set_zoom(double level) override { return record("zoom:" + std::to_string(level)); }
    Status print() override { return record("print"); }
    Status ask_to_leave(std::function<void()> let_go) override {
        Status status = record("ask_to_leave");
        if (status)
            m_let_go = std::move(let_go);
        return status;
    }
    // The page lets the user leave it.
    void let_go() {
        if (auto go = std::exchange(m_let_go, nullptr))
            go();
    }

    const std::vector<std::string>& calls() const { return m_calls; }
    // From now on every operation is still recorded, then fails.
    void fail_operations() { m_failing = true; }

private:
    Status record(std::string call) {
        m_calls.push_back(std::move(call));
        if (m_failing)
            return Error{"window operation failed"};
        return {};
    }

    std::string m_label;
    std::vector<std::string> m_calls;
    std::vector<ScriptAnswer> m_waiting;
    std::vector<std::pair<int, std::string>> m_history;
    std::function<void()> m_let_go;
    std::string m_url;
    bool m_failing = false;
    shell::WindowState m_state;
    bool m_inspector_open = false;
};

class FakeApplication : public shell::RunningApplication {
public:
    FakeApplication() { m_configuration.identifier = "ru.tressio.desktop"; }

    const shell::Configuration& configuration() const override { return m_configuration; }
    shell::Configuration& configuration() { return m_configuration; }

    shell::Window* get_window(std::string_view label) override { return find_window(label); }
    std::vector<std::string> window_labels() const override {
        std::vector<std::string> labels;
        for (const auto& window : m_windows)
            labels.push_back(window->label());
        return labels;
    }
    std::vector<shell::Monitor> monitors() const override { return m_monitors; }
    std::optional<shell::Monitor> primary_monitor() const override {
        return m_monitors.empty() ? std::nullopt : std::optional<shell::Monitor>(m_monitors.front());
    }
    shell::Point cursor_position() const override { return m_cursor; }
    std::vector<shell::Monitor> m_monitors;
    shell::Point m_cursor;
    FakeWindow* find_window(std::string_view label) {
        for (auto& window : m_windows) {
            if (window->label() == label)
                return window.get();
        }
        return nullptr;
    }
    FakeWindow& add_window(std::string label) {
        m_windows.push_back(std::make_unique<FakeWindow>(std::move(label)));
        return *m_windows.back();
    }

    const std::optional<shell::Image>& default_window_icon() const override { return m_icon; }
    void set_default_window_icon(std::optional<shell::Image> icon) { m_icon = std::move(icon); }

    Status create_tray_item(shell::TrayItem item) override {
        if (m_tray_error)
            return *m_tray_error;
        m_trays.push_back(std::move(item));
        return {};
    }
    void fail_tray_creation(std::string text) { m_tray_error = Error{std::move(text)}; }
    std::vector<shell::TrayItem>& trays() { return m_trays; }

    void exit(int code) override { m_exit_codes.push_back(code); }
    const std::vector<int>& exit_codes() const { return m_exit_codes; }
    // The user's quit, as asked: the pages are not asked here.
    void exit_when_pages_let_go(int code) override { m_user_exit_codes.push_back(code); }
    const std::vector<int>& user_exit_codes() const { return m_user_exit_codes; }

    // As the real shell does once its loop is ready: creates the configured windows, then
    // runs the setup step.
    int run() override {
        ++m_runs;
        for (const shell::WindowConfig& window : m_configuration.windows)
            add_window(window.label);
        if (m_setup)
            m_setup(*this);
        return m_run_status;
    }
    void set_setup(shell::SetupStep setup) { m_setup = std::move(setup); }
    void set_run_status(int status) { m_run_status = status; }
    int runs() const { return m_runs; }

private:
    shell::Configuration m_configuration;
    std::vector<std::unique_ptr<FakeWindow>> m_windows;
    std::optional<shell::Image> m_icon;
    std::optional<Error> m_tray_error;
    std::vector<shell::TrayItem> m_trays;
    std::vector<int> m_exit_codes;
    std::vector<int> m_user_exit_codes;
    shell::SetupStep m_setup;
    int m_run_status = 0;
    int m_runs = 0;
};

// One answer given to a bridge call.
struct Answer {
    bool resolved = false;
    Json value;        // when resolved
    std::string text;  // when rejected

    friend bool operator==(const Answer& a, const Answer& b) {
        return a.resolved == b.resolved && a.value == b.value && a.text == b.text;
    }
    friend void PrintTo(const Answer& answer, std::ostream* out) {
        if (answer.resolved)
            *out << "resolved " << answer.value.dump();
        else
            *out << "rejected \"" << answer.text << '"';
    }
};

inline Answer resolved(Json value) {
    return Answer{true, std::move(value), {}};
}
inline Answer rejected(std::string text) {
    return Answer{false, nullptr, std::move(text)};
}

class RecordingResponder : public shell::Responder {
public:
    void resolve(Json value) override { m_answers.push_back(resolved(std::move(value))); }
    void reject(std::string text) override { m_answers.push_back(rejected(std::move(text))); }
    // A later answer lands among this one's answers.
    std::unique_ptr<shell::Responder> defer() override { return std::make_unique<Later>(*this); }
    const std::vector<Answer>& answers() const { return m_answers; }

private:
    class Later : public shell::Responder {
    public:
        explicit Later(RecordingResponder& to) : m_to(to) {}
        void resolve(Json value) override { m_to.resolve(std::move(value)); }
        void reject(std::string text) override { m_to.reject(std::move(text)); }
        std::unique_ptr<shell::Responder> defer() override { return std::make_unique<Later>(m_to); }

    private:
        RecordingResponder& m_to;
    };

    std::vector<Answer> m_answers;
};

// A service that takes every call made to it and resolves it with its own name.
class FakeService : public shell::Service {
public:
    explicit FakeService(std::string name) : m_name(std::move(name)) {}
    std::string_view name() const override { return m_name; }
    Status initialize(shell::Application&) override { return {}; }
    std::string_view page_script() const override { return {}; }
    shell::Dispatch handle(shell::Application&, const shell::CommandCall& call, shell::Responder& responder) override {
        m_calls.push_back(call.name);
        responder.resolve(m_name);
        return shell::Dispatch::handled;
    }
    const std::vector<std::string>& calls() const { return m_calls; }

private:
    std::string m_name;
    std::vector<std::string> m_calls;
};

// Builds a handle onto its one FakeApplication, which outlives the program's use of it,
// and keeps everything the program handed over.
class FakePlatform : public shell::Platform {
public:
    Result<std::unique_ptr<shell::RunningApplication>> build(shell::Registrations registrations,
                                                             shell::Configuration configuration) override {
        ++m_builds;
        m_registrations = std::move(registrations);
        m_app.configuration() = std::move(configuration);
        if (m_build_error)
            return *m_build_error;
        m_app.set_setup(m_registrations.setup);
        return std::unique_ptr<shell::RunningApplication>(std::make_unique<Handle>(m_app));
    }

    void fail_build(std::string text) { m_build_error = Error{std::move(text)}; }

    FakeApplication& app() { return m_app; }
    shell::Registrations& registrations() { return m_registrations; }
    int builds() const { return m_builds; }

private:
    class Handle : public shell::RunningApplication {
    public:
        explicit Handle(FakeApplication& app) : m_app(app) {}
        const shell::Configuration& configuration() const override { return std::as_const(m_app).configuration(); }
        shell::Window* get_window(std::string_view label) override { return m_app.get_window(label); }
        std::vector<std::string> window_labels() const override { return m_app.window_labels(); }
        std::vector<shell::Monitor> monitors() const override { return m_app.monitors(); }
        std::optional<shell::Monitor> primary_monitor() const override { return m_app.primary_monitor(); }
        shell::Point cursor_position() const override { return m_app.cursor_position(); }
        const std::optional<shell::Image>& default_window_icon() const override { return m_app.default_window_icon(); }
        Status create_tray_item(shell::TrayItem item) override { return m_app.create_tray_item(std::move(item)); }
        void exit(int code) override { m_app.exit(code); }
        void exit_when_pages_let_go(int code) override { m_app.exit_when_pages_let_go(code); }
        int run() override { return m_app.run(); }

    private:
        FakeApplication& m_app;
    };

    FakeApplication m_app;
    std::optional<Error> m_build_error;
    shell::Registrations m_registrations;
    int m_builds = 0;
};

}  // namespace tressio::test
