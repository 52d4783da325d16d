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

// Window → page: an event for the listeners of one document: the document's number and the
// event as JSON text {id, event, payload}, for the document's dispatcher.
inline constexpr const char* event_message = "tressio.event";
inline constexpr MessageFormat event_parameters{"(t&s)"};

// Window → page: the window was hidden; the web process gives its free heap memory back.
// No parameters.
inline constexpr const char* release_memory_message = "tressio.release-memory";

}  // namespace tressio::shell::gtk
