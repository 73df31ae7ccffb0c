// The tray icon over GDBus: one StatusNotifierItem object and its com.canonical.dbusmenu object, both
// answered from the menu model; a GtkStatusIcon stands in while no watcher is on the bus.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <mutex>
#include <system_error>

#include "platform/glib/glib.hpp"
#include "platform/image/image.hpp"
#include "platform/tray/tray.hpp"

namespace vx::platform::tray {
namespace {

// The watcher is told only a bus name, so the item has to sit at this conventional path for hosts
// to find it.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Also the answer to the item's Menu property, which leads a host from the item to the menu
// object.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// start() parses this text and exports both interfaces from it. GDBus checks incoming calls
// against it, so an undeclared method or wrong argument types never reach the handlers. The
// handlers rely on that: their last branches answer whatever declared name is left. A new method
// or property therefore needs its own branch there, and its reply must have the type declared
// here.
constexpr const char* kInterfaces = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/><arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/><arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/><arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/><arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/><arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/><arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/><arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow"><arg type="i" name="id" direction="in"/><arg type="b" name="needUpdate" direction="out"/></method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/><arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated"><arg type="a(ia{sv})" name="updatedProps"/><arg type="a(ias)" name="removedProps"/></signal>
  <signal name="LayoutUpdated"><arg type="u" name="revision"/><arg type="i" name="parent"/></signal>
  <signal name="ItemActivationRequested"><arg type="i" name="id"/><arg type="u" name="timestamp"/></signal>
 </interface>
</node>)xml";

// DBusMenu labels take "_" as the mnemonic mark; ours have none, so each is doubled.
std::string menu_label(std::string_view label) {
    // "a_b" becomes "a__b". Going byte by byte does not harm UTF-8, since "_" never occurs inside
    // a multi-byte character.
    std::string out;
    for (char c : label) {
        if (c == '_') out += '_';
        out += c;
    }
    return out;
}

// An empty list asks for every property.
bool wanted(const std::vector<std::string>& names, std::string_view name) {
    return names.empty() || std::ranges::find(names, name) != names.end();
}

// Builds the a{sv} dictionary of one item, limited to the names asked for. The result is a
// floating reference: the caller has to put it into a container or sink it.
GVariant* item_properties(const ItemState& item, const std::vector<std::string>& names) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    auto add = [&](const char* name, GVariant* value) {
        // Adding takes over the floating value. A value left out has no container to own it, so it
        // must be disposed of here or it would leak.
        if (wanted(names, name)) g_variant_builder_add(&props, "{sv}", name, value);
        else glib::sink(value);  // built but not asked for
    };
    // A separator has its type and nothing else, so a request for its label finds no such
    // property.
    if (item.spec.kind == ItemKind::separator) {
        add("type", g_variant_new_string("separator"));
        return g_variant_builder_end(&props);
    }
    add("label", g_variant_new_string(menu_label(item.spec.label).c_str()));
    add("enabled", g_variant_new_boolean(item.spec.enabled));
    add("visible", g_variant_new_boolean(TRUE));
    if (item.spec.kind == ItemKind::check) {
        add("toggle-type", g_variant_new_string("checkmark"));
        add("toggle-state", g_variant_new_int32(item.spec.checked ? 1 : 0));
    }
    // The protocol wants a list of key combinations, each a list of key names. The one shortcut is
    // therefore wrapped twice: Control and Q go out as [["Control", "Q"]].
    if (!item.shortcut.empty()) {
        GVariantBuilder keys;
        g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
        for (const auto& key : item.shortcut) g_variant_builder_add(&keys, "s", key.c_str());
        GVariantBuilder combos;
        g_variant_builder_init(&combos, G_VARIANT_TYPE("aas"));
        g_variant_builder_add_value(&combos, g_variant_builder_end(&keys));
        add("shortcut", g_variant_builder_end(&combos));
    }
    return g_variant_builder_end(&props);
}

// The array must be of type "as". "&s" only borrows each text from it, and emplace_back copies the
// text, so the result may outlive the array.
std::vector<std::string> strings_of(GVariant* array) {
    std::vector<std::string> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, array);
    const char* text = nullptr;
    while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
    return out;
}

// What the exporter and the posted tasks share; tasks hold it weakly, so none outlives the icon.
struct Shared {
    // Set once in start() and left null when there is no session bus. The mutex does not cover it.
    glib::Object<GDBusConnection> bus;
    std::mutex mutex;
    std::string title;  // under mutex

    // Takes over floating parameters on both paths, so callers need not care whether there is a
    // bus. The null destination makes the signal a broadcast.
    void emit(const char* path, const char* interface, const char* signal, GVariant* parameters) const {
        if (!bus) {
            glib::sink(parameters);
            return;
        }
        g_dbus_connection_emit_signal(bus.get(), nullptr, path, interface, signal, parameters, nullptr);
    }
};

class LinuxTray final : public TrayIcon {
public:
    LinuxTray(TrayOptions options, std::string icon_path, std::string pixmap)
        : options_(std::move(options)), icon_path_(std::move(icon_path)), pixmap_(std::move(pixmap)) {
        // Reads options_, since the parameter has been moved from by now. From here on the shared
        // copy is the current title, and options_.title stays at the first one.
        shared_->title = options_.title;
    }

    // The sources of callbacks go first, as they hold a raw `this`: the menu listener, then the
    // watch, the name and the exported objects. start() may have returned early, so each id is
    // tested; zero means it was never acquired.
    ~LinuxTray() override {
        options_.menu->listen(nullptr);
        if (watch_) g_bus_unwatch_name(watch_);
        if (owner_) g_bus_unown_name(owner_);
        if (shared_->bus) {
            if (item_registration_) g_dbus_connection_unregister_object(shared_->bus.get(), item_registration_);
            if (menu_registration_) g_dbus_connection_unregister_object(shared_->bus.get(), menu_registration_);
            // Sends what is still queued on the connection, as the program may end right after
            // this.
            g_dbus_connection_flush_sync(shared_->bus.get(), nullptr, nullptr);
        }
        hide_stand_in();
    }

    void start() {
        // The listener captures only this weak pointer and not `this`, so a menu change that
        // arrives after the icon is gone does nothing.
        std::weak_ptr<Shared> weak = shared_;
        options_.menu->listen([weak] {
            // Hosts fetch the whole layout again; the menu is small.
            if (auto shared = weak.lock()) shared->emit(kMenuPath, kMenuInterface, "LayoutUpdated", nullptr);
        });
        glib::Error error;
        shared_->bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
        if (!shared_->bus) return no_host("no session bus: " + glib::message(error));
        // The interface descriptions looked up below belong to this node, so it is kept as a
        // member.
        node_.reset(g_dbus_node_info_new_for_xml(kInterfaces, nullptr));
        // The null entry is the property setter, which is not needed because the XML declares
        // every property read-only.
        static const GDBusInterfaceVTable item_vtable{on_item_call, on_item_property, nullptr, {}};
        static const GDBusInterfaceVTable menu_vtable{on_menu_call, on_menu_property, nullptr, {}};
        item_registration_ = g_dbus_connection_register_object(
            shared_->bus.get(), kItemPath, g_dbus_node_info_lookup_interface(node_.get(), kItemInterface), &item_vtable,
            this, nullptr, glib::out(error));
        // The menu is exported only after the item succeeded. So `error` is still empty when it is
        // passed again, as GLib requires, and after a failure it holds the first cause.
        if (item_registration_)
            menu_registration_ = g_dbus_connection_register_object(
                shared_->bus.get(), kMenuPath, g_dbus_node_info_lookup_interface(node_.get(), kMenuInterface),
                &menu_vtable, this, nullptr, glib::out(error));
        // An item without its menu would have nothing to open, so both are needed. On this path no
        // bus name is claimed and the watcher is never asked.
        if (!item_registration_ || !menu_registration_)
            return no_host("could not export the tray icon: " + glib::message(error));
        // Counts the icons of this process, so that two of them get different names, such as one
        // ending in -4711-1 and the next in -4711-2.
        static int serial = 0;
        bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
        // The name request goes out before the registration on the same connection, so the watcher
        // finds the name owned when it looks.
        owner_ = g_bus_own_name_on_connection(shared_->bus.get(), bus_name_.c_str(),
                                              G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr, nullptr, nullptr);
        watch_ = g_bus_watch_name_on_connection(shared_->bus.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                on_watcher_appeared, on_watcher_vanished, this, nullptr);
    }

    void set_title(std::string title) override {
        {
            // The lock covers only the comparison and the store. It ends before the signals go
            // out, because std::mutex is not recursive and title() takes it again. An unchanged
            // title sends nothing.
            std::lock_guard lock(shared_->mutex);
            if (shared_->title == title) return;
            shared_->title = std::move(title);
        }
        // These signals carry no text: a host reacts by reading the properties again, so the new
        // title must be stored first. The tooltip has its own signal because it shows the title as
        // well.
        shared_->emit(kItemPath, kItemInterface, "NewTitle", nullptr);
        shared_->emit(kItemPath, kItemInterface, "NewToolTip", nullptr);
        glib::run_idle([this, weak = std::weak_ptr<Shared>(shared_)] {
            if (weak.lock()) update_stand_in_title();
        });
    }

    std::string title() const override {
        std::lock_guard lock(shared_->mutex);
        return shared_->title;
    }

private:
    // The list holds one picture, or none when there are no pixels. Its byte array has four bytes
    // a pixel, so 22 × 22 takes 1936 bytes.
    GVariant* pixmaps() const {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
        if (!pixmap_.empty()) {
            auto* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap_.data(), pixmap_.size(), 1);
            g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(options_.icon_width),
                                  static_cast<gint32>(options_.icon_height), bytes);
        }
        return g_variant_builder_end(&list);
    }

    GVariant* item_property(std::string_view name) const {
        // An empty array has no child to take its type from, so the element type is spelled out.
        auto empty_pixmaps = [] { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); };
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return g_variant_new_string(options_.id.c_str());
        if (name == "Title") return g_variant_new_string(title().c_str());
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        // The folder and the name below together point to the PNG that write_icon() stored.
        if (name == "IconThemePath") return g_variant_new_string(options_.icon_folder.c_str());
        if (name == "IconName") return g_variant_new_string(options_.icon_name.c_str());
        if (name == "IconPixmap") return pixmaps();
        if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
        if (name == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", options_.icon_name.c_str(), empty_pixmaps(), title().c_str(), "");
        if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
        if (name == "Menu") return g_variant_new_object_path(kMenuPath);
        // Only declared string properties get this far. One of another type needs a branch above,
        // or its reply would not match the XML.
        return g_variant_new_string("");  // the overlay and attention names: none
    }

    static GVariant* on_item_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                      GError**, gpointer self) {
        return static_cast<LinuxTray*>(self)->item_property(name);
    }

    // The item is a menu: hosts open it on any click, so the clicks themselves do nothing.
    static void on_item_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                             GDBusMethodInvocation* invocation, gpointer) {
        // The caller still waits for an answer, and without one its call would run into the
        // timeout. Null stands for an empty reply.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_menu_property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                                      GError**, gpointer) {
        std::string_view property = name;
        if (property == "Version") return g_variant_new_uint32(3);
        if (property == "TextDirection") return g_variant_new_string("ltr");
        if (property == "Status") return g_variant_new_string("normal");
        // The one declared property left is IconThemePath, a list of strings.
        return g_variant_new_strv(nullptr, 0);
    }

    // Number 0 is the root, which carries all items as its children. Another number gives that
    // item alone with an empty child list, since the menu has one level. An unknown number gives
    // nullptr, which menu_call() turns into an error. Revision and entries come from a single
    // layout() call, so they belong together.
    GVariant* layout_reply(std::int32_t parent, const std::vector<std::string>& names) const {
        auto layout = options_.menu->layout();
        if (parent != 0) {
            for (const auto& entry : layout.entries) {
                if (entry.number != parent) continue;
                return g_variant_new("(u(i@a{sv}@av))", layout.revision, entry.number, item_properties(entry, names),
                                     g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
            }
            return nullptr;
        }
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        for (const auto& entry : layout.entries) {
            // The child list is an array of variants, so each finished item is wrapped in a "v" as
            // it is added.
            auto* child = g_variant_new("(i@a{sv}@av)", entry.number, item_properties(entry, names),
                                        g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0));
            g_variant_builder_add(&children, "v", child);
        }
        GVariantBuilder root;
        g_variant_builder_init(&root, G_VARIANT_TYPE("a{sv}"));
        // Tells the host that the root has children to show. The list of wanted names is not
        // applied to the root.
        g_variant_builder_add(&root, "{sv}", "children-display", g_variant_new_string("submenu"));
        return g_variant_new("(u(i@a{sv}@av))", layout.revision, 0, g_variant_builder_end(&root),
                             g_variant_builder_end(&children));
    }

    // Answers in the order of the ids and skips unknown ones without an error. One layout serves
    // the whole request, so a menu change in between cannot mix two states.
    GVariant* group_properties(GVariant* ids, const std::vector<std::string>& names) const {
        auto layout = options_.menu->layout();
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        GVariantIter iter;
        g_variant_iter_init(&iter, ids);
        gint32 id = 0;
        while (g_variant_iter_next(&iter, "i", &id)) {
            for (const auto& entry : layout.entries)
                if (entry.number == id) g_variant_builder_add(&out, "(i@a{sv})", id, item_properties(entry, names));
        }
        return g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out));
    }

    // Whether the event named a known item; a click is acted on.
    bool menu_event(std::int32_t number, std::string_view event) {
        auto id = options_.menu->id_of(number);
        // The root has no id in the model, but hosts may send events for it, such as its opening,
        // so 0 counts as known. Other unknown numbers return false, and the callers report them.
        if (!id) return number == 0;
        // Other events, such as hovering, are accepted and have no effect.
        if (event == "clicked" && options_.clicked) {
            // After the reply: the click may end the program or open windows.
            glib::run_idle([clicked = options_.clicked, id = *id] { clicked(id); });
        }
        return true;
    }

    // Each path must answer the invocation exactly once, because answering gives it up. That is
    // why every branch returns together with its reply.
    void menu_call(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        std::string_view name = method;
        if (name == "GetLayout") {
            gint32 parent = 0, depth = 0;
            GVariant* raw_names = nullptr;
            // The format has to match the whole argument tuple, so the depth is unpacked although
            // nothing uses it: below the root there is just one level of items.
            g_variant_get(parameters, "(ii@as)", &parent, &depth, &raw_names);
            // "@as" hands out a new reference, which this owner releases on every way out.
            const glib::Variant names(raw_names);
            auto wanted_names = strings_of(names.get());
            if (auto* reply = layout_reply(parent, wanted_names))
                return g_dbus_method_invocation_return_value(invocation, reply);
            return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                         "no menu item %d", parent);
        }
        if (name == "GetGroupProperties") {
            GVariant *raw_ids = nullptr, *raw_names = nullptr;
            g_variant_get(parameters, "(@ai@as)", &raw_ids, &raw_names);
            const glib::Variant ids(raw_ids);
            const glib::Variant names(raw_names);
            auto* reply = group_properties(ids.get(), strings_of(names.get()));
            return g_dbus_method_invocation_return_value(invocation, reply);
        }
        if (name == "GetProperty") {
            gint32 id = 0;
            const char* property = nullptr;
            // "&s" borrows the text from the parameters, so `property` must not be used once the
            // invocation has been answered.
            g_variant_get(parameters, "(i&s)", &id, &property);
            auto item = options_.menu->id_of(id);
            // Two lookups, number to id and id to state. Either may come up empty, for the root or
            // for an item that has left the menu meanwhile, and both cases end in the error below.
            auto state = item ? options_.menu->item(*item) : std::nullopt;
            // The name filter leaves at most one entry in the dictionary. The reference is sunk
            // because the dictionary is kept here and not put into a container.
            glib::Variant props(state ? g_variant_ref_sink(item_properties(*state, {property})) : nullptr);
            // Null when the item lacks the property, as with the label of a separator.
            glib::Variant value(props ? g_variant_lookup_value(props.get(), property, nullptr) : nullptr);
            if (!value)
                return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                             "no property %s of item %d", property, id);
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
        }
        if (name == "Event") {
            gint32 id = 0;
            const char* event = nullptr;
            // The null pointers skip the data and the timestamp, which are not used.
            g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
            if (!menu_event(id, event))
                return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                             "no menu item %d", id);
            return g_dbus_method_invocation_return_value(invocation, nullptr);
        }
        if (name == "EventGroup") {
            GVariantIter* raw_events = nullptr;
            // For an array this format allocates an iterator, which has to be freed; `events` does
            // that.
            g_variant_get(parameters, "(a(isvu))", &raw_events);
            const glib::VariantIter events(raw_events);
            GVariantBuilder errors;
            g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
            gint32 id = 0;
            const char* event = nullptr;
            // Each event stands alone. If 1, 99 and 2 are clicked and 99 is unknown, both known
            // clicks are passed on and the reply lists 99.
            while (g_variant_iter_next(events.get(), "(i&svu)", &id, &event, nullptr, nullptr))
                if (!menu_event(id, event)) g_variant_builder_add(&errors, "i", id);
            // Passing the builder's address ends the builder and consumes it.
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        }
        // Items are not built on opening, so the host may show the layout it has.
        if (name == "AboutToShow")
            return g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        // AboutToShowGroup: nothing needs updating, every id is fine.
        return g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    }

    static void on_menu_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<LinuxTray*>(self)->menu_call(method, parameters, invocation);
    }

    // Runs for every new owner of the watcher's name, so also after a restart. The call is
    // asynchronous and the tray may be gone before the reply, hence the weak pointer that travels
    // with the raw one.
    static void on_watcher_appeared(GDBusConnection* bus, const char*, const char*, gpointer self) {
        auto* tray = static_cast<LinuxTray*>(self);
        std::weak_ptr<Shared> weak = tray->shared_;
        g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", tray->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                               nullptr, on_registered,
                               glib::give(std::make_unique<std::pair<LinuxTray*, std::weak_ptr<Shared>>>(tray, weak)));
    }

    // The context is taken back into an owner, so every return frees it, and the call is finished
    // in any case to collect its result. The raw tray pointer may be used only after the weak
    // pointer has locked.
    static void on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
        auto context = glib::take<std::pair<LinuxTray*, std::weak_ptr<Shared>>>(data);
        glib::Error error;
        glib::Variant reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, glib::out(error)));
        if (!context->second.lock()) return;
        if (!reply) return context->first->no_host("the tray watcher refused the icon: " + glib::message(error));
        context->first->hide_stand_in();
    }

    static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
        static_cast<LinuxTray*>(self)->no_host("no StatusNotifierWatcher on the session bus");
    }

    // May run many times in one life, as with each loss of the watcher, so the no_host callback
    // must expect repeated calls.
    void no_host(const std::string& reason) {
        show_stand_in();
        if (options_.no_host) options_.no_host(reason);
    }

    // ---- the stand-in in the X system tray ----

    void show_stand_in() {
        if (stand_in_ || !gdk_display_get_default()) return;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        stand_in_.reset(gtk_status_icon_new_from_file(icon_path_.c_str()));
        // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. It
        // works only without captures, so the tray comes in as user data.
        g_signal_connect(stand_in_.get(), "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                             static_cast<LinuxTray*>(self)->popup_stand_in(1, gtk_get_current_event_time());
                         }),
                         this);
        g_signal_connect(stand_in_.get(), "popup-menu",
                         G_CALLBACK(+[](GtkStatusIcon*, guint button, guint time, gpointer self) {
                             static_cast<LinuxTray*>(self)->popup_stand_in(button, time);
                         }),
                         this);
        G_GNUC_END_IGNORE_DEPRECATIONS
        update_stand_in_title();
    }

    void hide_stand_in() {
        if (!stand_in_) return;
        // The handlers hold a raw `this`. Cutting them first keeps a late click from reaching the
        // tray if something else still holds the icon.
        g_signal_handlers_disconnect_by_data(stand_in_.get(), this);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_visible(stand_in_.get(), FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        stand_in_.reset();
        stand_in_menu_.reset();
    }

    void update_stand_in_title() {
        if (!stand_in_) return;
        auto text = title();
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_title(stand_in_.get(), text.c_str());
        gtk_status_icon_set_tooltip_text(stand_in_.get(), text.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // Only draws the shortcut beside the label and binds no key. The last entry is the key and
    // those before it are modifiers: Control, Shift, Q gives both masks and the key Q. Unknown
    // modifier names are ignored.
    static void show_accelerator(GtkWidget* item, const std::vector<std::string>& keys) {
        if (keys.empty()) return;
        guint modifiers = 0;
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            if (keys[i] == "Control") modifiers |= GDK_CONTROL_MASK;
            if (keys[i] == "Alt") modifiers |= GDK_MOD1_MASK;
            if (keys[i] == "Shift") modifiers |= GDK_SHIFT_MASK;
            if (keys[i] == "Super") modifiers |= GDK_SUPER_MASK;
        }
        auto* label = gtk_bin_get_child(GTK_BIN(item));
        if (GTK_IS_ACCEL_LABEL(label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), gdk_keyval_from_name(keys.back().c_str()),
                                      static_cast<GdkModifierType>(modifiers));
    }

    // Builds a new menu from the current layout at each click, so an open menu is the only one
    // that can be out of date.
    void popup_stand_in(guint button, guint time) {
        auto* menu = gtk_menu_new();
        for (const auto& entry : options_.menu->layout().entries) {
            GtkWidget* item = nullptr;
            switch (entry.spec.kind) {
                case ItemKind::separator: item = gtk_separator_menu_item_new(); break;
                case ItemKind::check:
                    item = gtk_check_menu_item_new_with_label(entry.spec.label.c_str());
                    // Must come before the "activate" handler is connected: setting a check mark
                    // emits that signal, and building the menu would otherwise count as a click.
                    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.spec.checked);
                    break;
                case ItemKind::action: item = gtk_menu_item_new_with_label(entry.spec.label.c_str()); break;
            }
            gtk_widget_set_sensitive(item, entry.spec.enabled);
            if (entry.spec.kind != ItemKind::separator) {
                show_accelerator(item, entry.shortcut);
                // The item gets its own copy of the id, freed along with it, because the layout of
                // this loop is gone by the time of a click.
                g_object_set_data_full(G_OBJECT(item), "vx-id", g_strdup(entry.spec.id.c_str()), g_free);
                g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* activated, gpointer self) {
                                     auto* tray = static_cast<LinuxTray*>(self);
                                     std::string id =
                                         static_cast<const char*>(g_object_get_data(G_OBJECT(activated), "vx-id"));
                                     if (tray->options_.clicked) tray->options_.clicked(id);
                                 }),
                                 this);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_widget_show_all(menu);
        // The menu's own toplevel holds it; destroying it (at the next popup or with the icon) frees both.
        stand_in_menu_.reset(menu);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_menu_popup(GTK_MENU(menu), nullptr, nullptr, gtk_status_icon_position_menu, stand_in_.get(), button, time);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }

    // Its menu is never null, since create() refuses options without one.
    TrayOptions options_;
    std::string icon_path_;
    std::string pixmap_;  // ARGB32, big-endian, as the item's IconPixmap carries it
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    glib::Owned<GDBusNodeInfo, g_dbus_node_info_unref> node_;
    guint item_registration_ = 0;
    guint menu_registration_ = 0;
    guint owner_ = 0;
    guint watch_ = 0;
    std::string bus_name_;
    glib::Object<GtkStatusIcon> stand_in_;
    glib::Owned<GtkWidget, gtk_widget_destroy> stand_in_menu_;
};

std::expected<std::string, std::string> write_icon(const TrayOptions& options) {
    std::span<const std::uint8_t> pixels(reinterpret_cast<const std::uint8_t*>(options.icon_rgba.data()),
                                         options.icon_rgba.size());
    auto png = image::encode_png({pixels, options.icon_width, options.icon_height}, 1);
    if (!png) return std::unexpected("could not make the tray icon's picture: " + png.error());
    std::error_code error;
    std::filesystem::create_directories(options.icon_folder, error);
    if (error) return std::unexpected("could not make " + options.icon_folder.string() + ": " + error.message());
    auto path = options.icon_folder / (options.icon_name + ".png");
    // The partial file lies in the same folder, so the rename stays within one file system and
    // replaces an older icon in one step. A reader sees the old picture or the new one, never half
    // of it.
    auto partial = path;
    partial += ".tmp";
    {
        // The inner block closes the file before the rename. The flush brings out write errors
        // such as a full disk, and it also fails if the file could not be opened.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(png->data(), static_cast<std::streamsize>(png->size()));
        if (!out.flush()) return std::unexpected("could not write " + partial.string());
    }
    std::filesystem::rename(partial, path, error);
    if (error) return std::unexpected("could not write " + path.string() + ": " + error.message());
    return path.string();
}

// Moves alpha to the front of each pixel: the bytes 10 20 30 ff become ff 10 20 30. Working on
// bytes gives the same order on every machine. The length must be a multiple of four, which
// create() has checked.
std::string argb_pixmap(std::string_view rgba) {
    std::string out(rgba.size(), '\0');
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out[i] = rgba[i + 3];
        out[i + 1] = rgba[i];
        out[i + 2] = rgba[i + 1];
        out[i + 3] = rgba[i + 2];
    }
    return out;
}

}  // namespace

// Checks the options before touching the disk. A missing tray host is not an error here: the
// caller gets a tray and hears of it through no_host.
std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(TrayOptions options) {
    if (!options.menu) return std::unexpected("a tray icon needs a menu");
    // The first factor is widened to size_t, so the product is not computed in a narrower type,
    // where it could wrap.
    if (options.icon_rgba.size() != std::size_t{options.icon_width} * options.icon_height * 4)
        return std::unexpected("the tray icon's picture has the wrong size");
    auto path = write_icon(options);
    if (!path) return std::unexpected(path.error());
    auto pixmap = argb_pixmap(options.icon_rgba);
    // The path and the pixmap are made above because this line moves the options away.
    auto tray = std::make_unique<LinuxTray>(std::move(options), std::move(*path), std::move(pixmap));
    // Runs only now that the object has its final address, since start() hands `this` to
    // callbacks.
    tray->start();
    return tray;
}

}  // namespace vx::platform::tray
