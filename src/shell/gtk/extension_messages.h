#pragma once

#include <cstddef>

// Every message between the window's process and the web extension in each web process:
// its name and the GVariant format of its parameters. Both sides build and read each
// message with the one format given here. Plain data only: both sides include this, and
// the extension cannot include GTK.

namespace tressio::shell::gtk {

// A GVariant format that serves g_variant_new and g_variant_get alike ('&s' borrows the
// text when reading and is plain 's' when building; '@ay' passes the array as a GVariant),
// and the type of the parameters it makes, for checking what arrived.
template <std::size_t N>
struct MessageFormat {
    char format[N]{};
    char type[N]{};  // the format without '&' and '@'

    consteval MessageFormat(const char (&text)[N]) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < N; ++i) {
            format[i] = text[i];
            if (text[i] != '&' && text[i] != '@')
                type[length++] = text[i];
        }
    }
};

// Page → window: a bridge call: the calling document's number (0 when the call does not
// come from the document the entry was made for) and its address and origin, the command's
// name and its argument text as bytes, and the length of the argument text when the
// extension held it back as over the limit (0 when the text is sent).
inline constexpr const char* invoke_message = "tressio.invoke";
inline constexpr MessageFormat invoke_parameters{"(t&s&s@ay@ayt)"};

// Window → page, the answer to a bridge call: whether it succeeded, and the result as JSON
// text or the error's text.
inline constexpr const char* reply_message = "tressio.reply";
inline constexpr MessageFormat reply_parameters{"(b&s)"};

// Window → page: one event for its listeners: each document's number with the ids of its
// listeners, then the event as JSON text {event, payload}, which each document's dispatcher
// reads once for all of its listeners.
inline constexpr const char* event_message = "tressio.event";
inline constexpr MessageFormat event_parameters{"(@a(tax)&s)"};
inline constexpr MessageFormat event_document_parameters{"(t@ax)"};

// Page → window: a frame of the page has another document now; the number of the document it
// replaced, whose event listeners the window forgets. The window takes it only for documents
// of the page it came from.
inline constexpr const char* document_replaced_message = "tressio.document-replaced";
inline constexpr MessageFormat document_replaced_parameters{"(t)"};

// Page → window: the user clicked or pressed a key in a document of the page: whether that
// document is the top page's or one of its origin's (false for a frame of another site). Sent
// as the input reaches the document, before any navigation it starts asks the window.
inline constexpr const char* input_message = "tressio.input";
inline constexpr MessageFormat input_parameters{"(b)"};

// Window → page: the window was hidden; the web process gives its free heap memory back, and
// what old documents left behind when its memory watch finds enough of it. No parameters.
inline constexpr const char* release_memory_message = "tressio.release-memory";

// Page → window: the web process holds more than any page should (host/page_memory.h) and
// asks to be ended; the window ends it and loads the page again. A process can end only
// itself with it. No parameters.
inline constexpr const char* memory_exceeded_message = "tressio.memory-exceeded";

}  // namespace tressio::shell::gtk
