#include "shell/gtk/menu_widgets.h"

#include "shell/gtk/key_names.h"
#include "shell/gtk/pixbuf.h"

namespace tressio::shell::gtk {

namespace {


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
            gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled.get()));
        }
    }
    GtkWidget* label = gtk_accel_label_new(entry.text.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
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
    m_root = RefPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(root)));
    fill(GTK_MENU_SHELL(root), entries);
    gtk_widget_show_all(root);
}

MenuWidgets::~MenuWidgets() {
    for (const auto& binding : m_bindings)
        g_signal_handlers_disconnect_by_data(binding->widget, binding.get());
    gtk_widget_destroy(m_root.get());
}

void MenuWidgets::fill(GtkMenuShell* shell, const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries)
        gtk_menu_shell_append(shell, make_item(entry));
}

GtkWidget* MenuWidgets::make_item(const MenuEntry& entry) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
        case MenuEntry::Kind::separator:
            return gtk_separator_menu_item_new();
        case MenuEntry::Kind::check:
            item = gtk_check_menu_item_new_with_label(entry.text.c_str());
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
        return item;
    }
    if (entry.accelerator && m_accelerators) {
        const guint key = gdk_keyval_from_name(keysym_name(entry.accelerator->key).c_str());
        if (key != GDK_KEY_VoidSymbol && key != 0)
            gtk_widget_add_accelerator(item, "activate", m_accelerators, key,
                                       modifier_type(entry.accelerator->modifiers), GTK_ACCEL_VISIBLE);
    }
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
