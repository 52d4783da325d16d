#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/host/navigation.h"
#include "shell/host/tab.h"
#include "shell/seam/shell.h"

namespace tressio::shell::gtk {

// A top-level GTK window holding one web view.
class WebWindow final : public Window {
public:
    using EventSink = std::function<void(WebWindow&, WindowEvent&)>;
    using PageSink = std::function<void(WebWindow&, PageEvent&)>;
    // Returns whether the message was ours to answer.
    using MessageSink = std::function<bool(WebWindow&, WebKitUserMessage*)>;
    using TabSink = std::function<void(WebWindow&, TabAction)>;

    // `navigation` decides every navigation of the web view.
    WebWindow(const WindowConfig& config, WebKitWebContext* context, const std::optional<Image>& icon,
              NavigationPolicy navigation, EventSink on_event, PageSink on_page_event, MessageSink on_message,
              TabSink on_tab_action);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const override { return m_label; }
    Status show() override;
    Status hide() override;
    Status set_focus(const Activation& activation) override;
    Status evaluate_script(std::string script) override;
    Status send_event(const EventDelivery& delivery) override;
    Status evaluate_script_with_answer(std::string script, std::chrono::milliseconds wait,
                                       ScriptAnswer done) override;
    std::string url() const override;
    WindowState state() const override;
    Status toggle_maximize() override;
    Rect web_view_bounds() const override;
    Result<bool> toggle_inspector() override;
    Status reload() override;
    Status reload_after(std::chrono::milliseconds delay) override;
    Status navigate(std::string url) override;
    Status reload_bypassing_cache() override;
    std::optional<std::string> history_neighbour(int step) const override;
    Status go_in_history(int step) override;
    Status set_zoom(double level) override;
    Status print() override;
    Status ask_to_leave(std::function<void()> let_go) override;

    bool alive() const { return m_window != nullptr; }
    // When the user last pressed a key, clicked, scrolled or moved the pointer in the window.
    std::chrono::steady_clock::time_point last_input() const { return m_last_input; }
    GtkWindow* gtk_window() const { return m_window ? GTK_WINDOW(m_window) : nullptr; }
    // Shows `bar` above the web view in place of the one shown before; null removes it.
    // The caller keeps its own reference to the bar.
    void set_menu_bar(GtkWidget* bar);
    // One of WebKit's editing commands (WEBKIT_EDITING_COMMAND_COPY...) on the page.
    void run_editing_command(const char* command);
    // As the window's close button does.
    void request_close();
    void present_at_start(bool focus);
    // `then` runs once the window's first page has finished loading with no other load
    // begun (at once if it has): a script for the page waits for the page's own scripts.
    void after_first_load(std::function<void()> then);

private:
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    void frame_document_replaced(GVariant* parameters);
    // What the page may load (navigation_decisions.cpp).
    void connect_navigation_decisions();
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit,
                                    gpointer self);
    // Applies the policy's answer to the engine's decision: FALSE lets the engine go ahead.
    gboolean follow(WebKitPolicyDecision* decision, const Navigation& navigation);
    bool changes_site(const Navigation& navigation) const;
    void hand_on(NavigationAnswer answer, const std::string& uri);
    // Whether the user chose the new window for `uri` in the context menu; asks once.
    bool chosen_in_context_menu(std::string_view uri);
    // The print dialog for `operation` (this window's page, or its receipt popup's).
    void run_print_dialog(WebKitPrintOperation* operation);
    // The panel's receipt popup (print_popup.cpp).
    GtkWidget* open_print_popup();
    void close_print_popup();
    // A browser tab's keys, buttons and questions (web_window_tab.cpp).
    void connect_tab();
    void watch_user_input();
    static gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean on_permission_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
    static void on_page_closes(WebKitWebView*, gpointer self);
    void let_go();
    void emit(WindowEvent::Kind kind);
    void first_load_done();
    void connect_state_signals();
    // Page events (page_events.cpp).
    void connect_page_events();
    void end_unresponsive_page();
    void end_page_over_memory();
    bool stuck_while_shown() const;
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);

    std::string m_label;
    GtkWidget* m_window = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* m_web_view = nullptr;
    GtkWidget* m_box = nullptr;       // the menu bar, if any, above the web view
    GtkWidget* m_menu_bar = nullptr;  // owned by whoever installed it
    EventSink m_on_event;
    PageSink m_on_page_event;
    MessageSink m_on_message;
    TabSink m_on_tab_action;
    // What runs once the page lets the user leave it (ask_to_leave), and the time it is given.
    std::function<void()> m_let_go;
    SourceId m_leave_deadline;
    // The link and image the context menu was last opened on: its "new window" entries open them.
    std::vector<std::string> m_context_targets;
    // Whether the user's latest click or key went to the shown document or a frame of its
    // origin, as the page's web extension reports it.
    bool m_input_in_shown_page = false;
    // The panel's popup for printing a receipt, never shown; see print_popup.cpp.
    RefPtr<WebKitWebView> m_print_popup;
    SourceId m_closing_popup;
    // Control+wheel: the part of a zoom step a touchpad has scrolled so far.
    double m_zoom_scroll = 0;
    const WindowConfig m_config;
    NavigationPolicy m_navigation;
    Size m_last_size;
    bool m_inspector_open = false;
    // show() asked the window manager to bring the minimised window back; until it has, the
    // window still reads as minimised, which must not keep the focus request that follows away.
    bool m_restoring = false;
    SourceId m_pending_reload;  // reload_after()
    bool m_ending_unresponsive = false;  // the window is ending the page's process
    bool m_ending_over_memory = false;   // likewise, at its process's word that it holds too much
    int m_print_dialogs = 0;             // print dialogs open now (run_print_dialog)
    SourceId m_after_print;
    // Print jobs the user sent, until their pages are made.
    std::vector<RefPtr<WebKitPrintOperation>> m_print_jobs;
    SourceId m_unresponsive_wait;         // end_unresponsive_page()
    bool m_waiting_on_unresponsive = false;
    // Scripts past their wait with no answer (evaluate_script_with_answer); the page's process
    // is stuck while there are any.
    std::shared_ptr<int> m_overdue_scripts = std::make_shared<int>(0);
    // Where navigate() goes once the stuck page it ended is gone.
    std::optional<std::string> m_load_after_end;
    std::chrono::steady_clock::time_point m_last_input = std::chrono::steady_clock::now();
    bool m_first_load_done = false;
    std::vector<std::function<void()>> m_after_first_load;
    // Scripts whose answer is awaited; cancelled when the web view goes.
    CancelOnDestroy m_answered_scripts;
};

}  // namespace tressio::shell::gtk
