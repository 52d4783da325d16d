#pragma once

#include <gtk/gtk.h>

#include <string>

namespace tressio::shell::gtk {

// Hands `uri` to the desktop's program for it (a browser, a dialer, the program for a file's
// type), stamped with the user's current event. Asynchronous; with no such program nothing
// happens, as in a browser without one.
void launch_with_desktop(const char* uri, GdkDisplay* display);

// The file manager with `path` selected in its folder (org.freedesktop.FileManager1); without
// one, the folder itself in the desktop's program for folders.
void show_file_in_folder(const std::string& path);

}  // namespace tressio::shell::gtk
