#pragma once

#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "shell/seam/config.h"

namespace tressio::shell {

// What started a navigation, as the web engine reports it.
enum class NavigationKind {
    link,          // a link followed
    form,          // a form sent, or sent again
    back_forward,  // a move in the history
    reload,
    other,         // a script, the program (Window::navigate), a drop
};

// Where a navigation asks to be shown.
enum class NavigationOpening {
    this_window,  // the page, or one of its frames
    // A page asked for one (a link or form with target=_blank, window.open), or the user did (a
    // link opened by a middle click, Control and a click, or the context menu's entry).
    new_window,
};

// One navigation, in plain data. The engine asks twice: when the request is about to be
// made (`request`), and when the answer to it has arrived (`response`), the first moment it
// says whether the load is the main frame's and what Referer the request carried.
struct Navigation {
    enum class Step { request, response };

    Step step = Step::request;
    // The address asked for; at the response, the address the load ended up at.
    std::string_view target;
    NavigationKind kind = NavigationKind::other;
    NavigationOpening opening = NavigationOpening::this_window;
    // A click or key press of the user started it.
    bool user_gesture = false;
    // At the response: the load is the main frame's main resource, i.e. replaces the page.
    bool main_frame = true;
    // At the response: the Referer the engine gave the request (the address of the document
    // that started it), empty for none.
    std::string_view referrer;
    // At the request: a server's redirect asks for it; the server, not the user, chose the address.
    bool redirect = false;
    // At the request: the user's latest click or key went to the shown document or a frame of
    // its own origin, not to a frame of another site inside it. The engine does not say which
    // frame starts a navigation to an address it cannot show; this tells whose link the user
    // followed.
    bool input_in_shown_page = false;
};

enum class NavigationAnswer {
    allow,            // the engine goes ahead
    refuse,           // stopped; the page shown stays
    hand_to_desktop,  // stopped; the desktop's handler for the address gets it (tel:, mailto:)
    open_in_browser,  // stopped; the user's browser opens the address
    // An empty popup the page writes, prints and closes (the panel's way of printing a
    // receipt): made for it, never shown, good for its print dialog alone.
    print_popup,
};

// What one window may load: the rules for every navigation of its web view. The window's back
// end translates each of the engine's questions into a Navigation, applies the answer, and
// says when a load has committed.
class NavigationPolicy {
public:
    // `grants` name the pages anyone may send the window to; they outlive the policy.
    explicit NavigationPolicy(std::span<const Grant> grants) : m_grants(grants) {}

    NavigationAnswer decide(const Navigation& navigation);
    // The window now shows the document at `url`: its load committed.
    void committed(std::string_view url);
    // Whether the window shows one of the program's pages or the panel's, which alone may read
    // the clipboard and open the print popup.
    bool shows_program_page() const;
    // Whether the origin ("scheme://host[:port]") is the program's or the panel's.
    bool is_program_origin(std::string_view origin) const;

private:
    NavigationAnswer decide_request(const Navigation& navigation);
    NavigationAnswer decide_response(const Navigation& navigation) const;

    std::span<const Grant> m_grants;
    // The address of the document the window shows, as of its last committed load.
    std::string m_shown;
    // The latest addresses a navigation went to because the user asked for it (a click, a key,
    // a move in the history): their loads may replace the page whoever started them.
    std::deque<std::string> m_user_started;
};

}  // namespace tressio::shell
