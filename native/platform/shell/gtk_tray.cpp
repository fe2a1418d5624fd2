// The status-bar icon's menu (libayatana-appindicator with a GTK menu).
#include "platform/shell/gtk_backend.h"

namespace quorvi::shell::gtk_backend {

namespace {

// items_ is the record of the menu and widgets_ points into the GTK menu built from it. Changing
// one item updates both in place; replacing the list builds a new menu.
class GtkTrayImpl final : public Tray {
 public:
  GtkTrayImpl(AppIndicator* indicator, std::function<void(const std::string&)> on_item)
      : indicator_(indicator), on_item_(std::move(on_item)) {
    g_signal_connect(indicator_, APP_INDICATOR_SIGNAL_CONNECTION_CHANGED, G_CALLBACK(&GtkTrayImpl::connection_changed),
                     this);
  }
  Status set_items(std::vector<TrayItem> items) override {
    items_ = std::move(items);
    rebuild();
    return Ok();
  }
  Status set_enabled(const std::string& id, bool enabled) override {
    for (auto& i : items_)
      if (i.id == id) {
        i.enabled = enabled;
        // Separators never enter widgets_, so the lookup may find nothing even when the item
        // exists.
        if (auto it = widgets_.find(id); it != widgets_.end()) gtk_widget_set_sensitive(it->second, enabled);
        return Ok();
      }
    return Err("no menu item " + id);
  }
  Status set_text(const std::string& id, const std::string& text) override {
    for (auto& i : items_)
      if (i.id == id) {
        // The record changes along with the label, so items() reports the new text.
        i.text = text;
        if (auto it = widgets_.find(id); it != widgets_.end())
          gtk_menu_item_set_label(GTK_MENU_ITEM(it->second), text.c_str());
        return Ok();
      }
    return Err("no menu item " + id);
  }
  std::vector<TrayItem> items() const override { return items_; }
  bool shown() const override { return connected_; }

 private:
  static void connection_changed(AppIndicator*, gboolean connected, gpointer self_ptr) {
    static_cast<GtkTrayImpl*>(self_ptr)->connected_ = connected;
  }
  static void activated(GtkMenuItem* item, gpointer self_ptr) {
    auto* self = static_cast<GtkTrayImpl*>(self_ptr);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quorvi-id"));
    // The callback gets a std::string made from id, so it can replace the menu, and free the
    // widget's own copy, while it runs.
    if (id && self->on_item_) self->on_item_(id);
  }
  void rebuild() {
    GtkWidget* menu = gtk_menu_new();
    // The old pointers belong to the menu being replaced and must not be used once that menu is
    // gone.
    widgets_.clear();
    for (const auto& i : items_) {
      GtkWidget* w;
      if (i.separator()) {
        w = gtk_separator_menu_item_new();
      } else {
        w = gtk_menu_item_new_with_label(i.text.c_str());
        // The widget owns a copy of the id, freed along with it, because the strings in items_ can
        // be replaced while the widget still exists.
        g_object_set_data_full(G_OBJECT(w), "quorvi-id", g_strdup(i.id.c_str()), g_free);
        gtk_widget_set_sensitive(w, i.enabled);
        g_signal_connect(w, "activate", G_CALLBACK(&GtkTrayImpl::activated), this);
        widgets_[i.id] = w;
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
    // GTK widgets start hidden; without this the entries would not appear.
    gtk_widget_show_all(menu);
    // The indicator holds the new menu and lets go of the one before.
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
  }
  AppIndicator* indicator_;
  std::function<void(const std::string&)> on_item_;
  std::vector<TrayItem> items_;
  std::map<std::string, GtkWidget*> widgets_;
  bool connected_ = false;  // to the status-notifier watcher, as the indicator last reported
};

}  // namespace

std::shared_ptr<Tray> make_tray(AppIndicator* indicator, std::function<void(const std::string&)> on_item) {
  return std::make_shared<GtkTrayImpl>(indicator, std::move(on_item));
}

}  // namespace quorvi::shell::gtk_backend
