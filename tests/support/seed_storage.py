"""Sets a local-storage item for the program's own origin (tressio://localhost), the way
the program's launch page would, in a separate WebKit view that uses the program's
storage directory under HOME. Usage: seed_storage.py KEY VALUE (HOME set by the caller).
"""

import json
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gio, GLib, Gtk, WebKit2  # noqa: E402

IDENTIFIER = "ru.tressio.desktop"


def main(key, value):
    data = os.path.join(GLib.get_user_data_dir(), IDENTIFIER, "webkit")
    cache = os.path.join(GLib.get_user_cache_dir(), IDENTIFIER, "webkit")
    manager = WebKit2.WebsiteDataManager(base_data_directory=data, base_cache_directory=cache)
    context = WebKit2.WebContext.new_with_website_data_manager(manager)
    page = f"""<!doctype html><script>
        localStorage.setItem({json.dumps(key)}, {json.dumps(value)});
        document.title = 'stored:' + localStorage.getItem({json.dumps(key)});
    </script>""".encode()

    def serve(request):
        request.finish(Gio.MemoryInputStream.new_from_data(page), len(page), "text/html")

    context.register_uri_scheme("tressio", serve)
    context.get_security_manager().register_uri_scheme_as_secure("tressio")
    view = WebKit2.WebView.new_with_context(context)
    window = Gtk.OffscreenWindow()
    window.add(view)
    window.show_all()

    def on_title(*_):
        if (view.get_title() or "").startswith("stored:"):
            # Local storage reaches the disk shortly after the write.
            GLib.timeout_add(2000, Gtk.main_quit)

    view.connect("notify::title", on_title)
    GLib.timeout_add_seconds(20, lambda: sys.exit("local storage was not written"))
    view.load_uri("tressio://localhost/index.html")
    Gtk.main()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
