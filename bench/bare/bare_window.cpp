// A bare WebKitGTK window for the whole-day benchmark: the engine with its default settings,
// nothing of the program. It loads the address it is given, in a window of the size it is given
// (WIDTHxHEIGHT; the benchmark passes the program's, so both lay out and paint the same
// pixels), and reads commands from standard input, one per line, so the benchmark can drive it
// through the same day as the program:
//   route ROUTE   calls the page's velmoNavigate(ROUTE), as the program's shortcuts do
//   load URL      loads the address
//   hide | show   hides or shows the window
//   quit
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct Bare {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string pending;
};

void run_command(Bare& bare, const std::string& line) {
    if (line.rfind("route ", 0) == 0) {
        std::string script = "window.velmoNavigate && window.velmoNavigate('" + line.substr(6) + "')";
        webkit_web_view_evaluate_javascript(bare.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    } else if (line.rfind("load ", 0) == 0) {
        webkit_web_view_load_uri(bare.view, line.substr(5).c_str());
    } else if (line == "hide") {
        gtk_widget_hide(bare.window);
    } else if (line == "show") {
        gtk_window_present(GTK_WINDOW(bare.window));
    } else if (line == "quit") {
        gtk_main_quit();
    }
}

gboolean on_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
    auto* bare = static_cast<Bare*>(data);
    if (condition & (G_IO_HUP | G_IO_ERR)) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    char buffer[512];
    const ssize_t count = ::read(g_io_channel_unix_get_fd(channel), buffer, sizeof buffer);
    if (count <= 0) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    bare->pending.append(buffer, static_cast<std::size_t>(count));
    for (std::size_t end; (end = bare->pending.find('\n')) != std::string::npos;) {
        run_command(*bare, bare->pending.substr(0, end));
        bare->pending.erase(0, end + 1);
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    int width = 0;
    int height = 0;
    if (argc < 3 || std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fputs("usage: tressio-bare-window URL WIDTHxHEIGHT\n", stderr);
        return 2;
    }
    Bare bare;
    bare.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(bare.window), width, height);
    bare.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(bare.window), GTK_WIDGET(bare.view));
    g_signal_connect(bare.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(bare.view, argv[1]);
    gtk_widget_show_all(bare.window);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, &bare);
    g_io_channel_unref(input);
    gtk_main();
    return 0;
}
