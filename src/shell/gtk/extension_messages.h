#pragma once

// The messages between the window's process and the web extension in each web process.
// Plain names only: both sides include this, and the extension cannot include GTK.

namespace tressio::shell::gtk {

// Page → window: a bridge call, "(ss@ay@ay)": the calling document's address and origin,
// the command's name and its argument text, as bytes.
inline constexpr const char* invoke_message = "tressio.invoke";

// Window → page: the window was hidden; the web process gives its free heap memory back.
inline constexpr const char* release_memory_message = "tressio.release-memory";

}  // namespace tressio::shell::gtk
