#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/seam/menu.h"

namespace tressio::shell::gtk {

// GTK widgets built from plain menu entries: a menu bar or a menu, alive as long as this is.
class MenuWidgets {
public:
    using Activated = std::function<void(const MenuEntry&)>;
    enum class Shape { bar, menu };

    // `accelerators`, when given, makes the entries' shortcuts work in the window it belongs to.
    MenuWidgets(Shape shape, const std::vector<MenuEntry>& entries, Activated on_activated,
                GtkAccelGroup* accelerators = nullptr);
    ~MenuWidgets();
    MenuWidgets(const MenuWidgets&) = delete;
    MenuWidgets& operator=(const MenuWidgets&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(m_root.get()); }

private:
    struct Binding {
        MenuWidgets* owner;
        MenuEntry entry;
        GtkWidget* widget;
    };
    void fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries);
    void fill_bar(GtkMenuShell* bar, const std::vector<MenuEntry>& entries);
    GtkWidget* make_item(const MenuEntry& entry);

    RefPtr<GtkWidget> m_root;
    Activated m_on_activated;
    GtkAccelGroup* m_accelerators;
    std::vector<std::unique_ptr<Binding>> m_bindings;
};

}  // namespace tressio::shell::gtk
