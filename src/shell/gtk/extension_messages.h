#pragma once

// The messages between the window's process and the web extension in each web process.
// Plain names only: both sides include this, and the extension cannot include GTK.

namespace tressio::shell::gtk {

// Page → window: a bridge call: the calling document's number (0 when the call does not
// come from the document the entry was made for) and its address and origin, the command's
// name and its argument text as bytes, and the length of the argument text when the
// extension held it back as over the limit (0 when the text is sent).
inline constexpr const char* invoke_message = "tressio.invoke";
inline constexpr const char* invoke_format = "(tss@ay@ayt)";
inline constexpr const char* invoke_type = "(tssayayt)";

// Window → page: an event for the listeners of one document: the document's number and the
// event as JSON text {id, event, payload}, for the document's dispatcher.
inline constexpr const char* event_message = "tressio.event";
inline constexpr const char* event_format = "(t&s)";
inline constexpr const char* event_type = "(ts)";

// Window → page: the window was hidden; the web process gives its free heap memory back.
inline constexpr const char* release_memory_message = "tressio.release-memory";

}  // namespace tressio::shell::gtk
