/*
 * Builds a tree of GTK items from plain menu entries and reports an activation with the entry it
 * came from. The constructor makes the root and fills it; each entry goes through make_item, which
 * calls fill again for a submenu's children, so the nesting follows the entries. Items that report
 * activations get a Binding, the data their signal handler receives, and the destructor cuts those
 * handlers before it destroys the widgets.
 */
#include "shell/gtk/menu_widgets.h"

#include "shell/gtk/key_names.h"
#include "shell/gtk/pixbuf.h"

#include <algorithm>

namespace tressio::shell::gtk {

namespace {

// A menu bar is as wide as its items, and the window at least as wide as its bar: a bar of
// a thousand items, or of a few long texts, made a window wider than the screen, with
// surfaces of hundreds of MiB. The bar shows this many menus, their texts cut to
// `bar_text_chars`, and the rest in one more menu at its end.
constexpr std::size_t bar_menus = 16;
constexpr int bar_text_chars = 32;
constexpr const char* more_menus_text = "…";

GdkModifierType modifier_type(std::uint8_t modifiers) {
    return static_cast<GdkModifierType>(
        modifier_mask(modifiers, {GDK_SHIFT_MASK, GDK_CONTROL_MASK, GDK_MOD1_MASK, GDK_SUPER_MASK}));
}

GtkWidget* icon_item(const MenuEntry& entry) {
    GtkWidget* item = gtk_menu_item_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    if (entry.icon) {
        if (auto pixbuf = pixbuf_from_image(*entry.icon)) {
            constexpr int side = 16;
            auto scaled =
                RefPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(pixbuf.get(), side, side, GDK_INTERP_BILINEAR));
            // The image takes its own reference, so `scaled` can drop its one at the end of the
            // block.
            gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled.get()));
        }
    }
    GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // A label packed in a box is not tied to the menu item by itself; it has to be told whose
    // shortcut to show.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
}

}  // namespace

MenuWidgets::MenuWidgets(Shape shape, const std::vector<MenuEntry>& entries, Activated on_activated,
                         GtkAccelGroup* accelerators)
    : m_on_activated(std::move(on_activated)), m_accelerators(accelerators) {
    GtkWidget* root = shape == Shape::bar ? gtk_menu_bar_new() : gtk_menu_new();
    // A new widget comes with a floating reference. Sinking it makes it ours, so the root stays
    // alive whether or not it is ever put in a container.
    m_root = RefPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(root)));
    if (shape == Shape::bar)
        fill_bar(GTK_MENU_SHELL(root), entries);
    else
        fill(GTK_MENU_SHELL(root), entries);
    gtk_widget_show_all(root);
}

MenuWidgets::~MenuWidgets() {
    // The handlers point at bindings that are freed with this object, so they go first, while the
    // widgets still exist. Destroying the root, rather than only dropping our reference, also
    // takes it out of a container that holds it.
    for (const auto& binding : m_bindings)
        g_signal_handlers_disconnect_by_data(binding->widget, binding.get());
    gtk_widget_destroy(m_root.get());
}

void MenuWidgets::fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries)
        gtk_menu_shell_append(shell, make_item(entry));
}

void MenuWidgets::fill_bar(GtkMenuShell* bar, const std::vector<MenuEntry>& entries) {
    // With 20 entries, 16 go on the bar and 4 into the extra menu; with 16 or fewer there is no
    // extra menu.
    const std::size_t shown = std::min(entries.size(), bar_menus);
    for (std::size_t index = 0; index < shown; ++index) {
        GtkWidget* item = make_item(entries[index]);
        if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); label && GTK_IS_LABEL(label)) {
            gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
            gtk_label_set_max_width_chars(GTK_LABEL(label), bar_text_chars);
        }
        gtk_menu_shell_append(bar, item);
    }
    if (shown == entries.size())
        return;
    GtkWidget* more = gtk_menu_item_new_with_label(more_menus_text);
    GtkWidget* submenu = gtk_menu_new();
    if (m_accelerators)
        gtk_menu_set_accel_group(GTK_MENU(submenu), m_accelerators);
    for (std::size_t index = shown; index < entries.size(); ++index)
        gtk_menu_shell_append(GTK_MENU_SHELL(submenu), make_item(entries[index]));
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(more), submenu);
    gtk_menu_shell_append(bar, more);
}

GtkWidget* MenuWidgets::make_item(const MenuEntry& entry) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
        case MenuEntry::Kind::separator:
            return gtk_separator_menu_item_new();
        case MenuEntry::Kind::check:
            item = gtk_check_menu_item_new_with_label(entry.text.c_str());
            // Set before the "activate" handler is connected below: changing the state emits that
            // signal, and an entry that starts checked would otherwise report a choice nobody
            // made.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            break;
        case MenuEntry::Kind::icon:
            item = icon_item(entry);
            break;
        case MenuEntry::Kind::submenu:
        case MenuEntry::Kind::text:
            item = gtk_menu_item_new_with_label(entry.text.c_str());
            break;
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind == MenuEntry::Kind::submenu) {
        GtkWidget* submenu = gtk_menu_new();
        if (m_accelerators)
            gtk_menu_set_accel_group(GTK_MENU(submenu), m_accelerators);
        fill(GTK_MENU_SHELL(submenu), entry.children);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
        // Returns without a binding: opening a submenu is not reported, only the activation of
        // items inside it.
        return item;
    }
    if (entry.accelerator && m_accelerators) {
        const guint key = gdk_keyval_from_name(keysym_name(entry.accelerator->key).c_str());
        // A name GDK does not know, the empty one included, gives VoidSymbol; the item then has no
        // shortcut but still works.
        if (key != GDK_KEY_VoidSymbol && key != 0)
            gtk_widget_add_accelerator(item, "activate", m_accelerators, key,
                                       modifier_type(entry.accelerator->modifiers), GTK_ACCEL_VISIBLE);
    }
    // The signal keeps the binding's address, so each binding is allocated on its own: when the
    // vector grows, it moves the pointers and not the bindings.
    auto& binding = m_bindings.emplace_back(std::make_unique<Binding>(Binding{this, entry, item}));
    binding->entry.children.clear();
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) noexcept {
                         auto* bound = static_cast<Binding*>(data);
                         if (bound->owner->m_on_activated)
                             bound->owner->m_on_activated(bound->entry);
                     }),
                     binding.get());
    return item;
}

}  // namespace tressio::shell::gtk
