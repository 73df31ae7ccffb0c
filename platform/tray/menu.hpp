#pragma once
// The tray icon's menu as plain data: items made once and found by their text id, and the ordered
// list of those that are in the menu now. Items may exist outside the menu (shown only in some
// states) and keep their label, enabled state, mark and accelerator while out of it.
//
// Thread-safe: every member may be called from any thread. The exporter that shows the menu listens
// for changes; the listener runs on the changing thread, after the menu's lock is released.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::tray {

enum class ItemKind { action, check, separator };

struct ItemSpec {
    std::string id;
    std::string label;
    ItemKind kind = ItemKind::action;
    bool enabled = true;
    bool checked = false;
};

// One item as an exporter shows it. `number` is the item's own, stable for the menu's lifetime and
// never 0 (that is the menu itself); `shortcut` holds the key names of its accelerator (modifiers
// first, as "Control", "Alt", "Shift", "Super", then the key's X name), empty for none.
struct ItemState {
    std::int32_t number = 0;
    ItemSpec spec;
    std::vector<std::string> shortcut;
};

struct Layout {
    std::uint32_t revision = 0;
    std::vector<ItemState> entries;
};

// The key names of an accelerator text: modifiers "CmdOrCtrl"/"Ctrl" (Control), "Alt", "Shift",
// "Cmd" (Super), then one key: a key-code name of the shortcut syntax ("KeyS", "F5", "PrintScreen")
// or one printable ASCII character (","). The reason when the text is not one.
std::expected<std::vector<std::string>, std::string> shortcut_keys(std::string_view accelerator);

class Menu {
public:
    using Listener = std::function<void()>;

    // A new item outside the menu; refused when its id is empty or taken.
    std::expected<void, std::string> create(ItemSpec spec);
    // A new disabled-or-not item with an id the menu makes up ("item-<n>"), which it answers.
    std::string create_unnamed(std::string label, bool enabled);

    // Into the menu at `position` (clamped to the end); refused for an unknown id or one already in it.
    std::expected<void, std::string> insert(std::string_view id, std::size_t position);
    std::expected<void, std::string> append(std::string_view id);
    // Out of the menu; the item stays made. Refused for an id that is not in the menu.
    std::expected<void, std::string> remove(std::string_view id);
    // Out of the menu and forgotten.
    void discard(std::string_view id);

    std::vector<std::string> entries() const;
    std::optional<std::size_t> position(std::string_view id) const;
    bool contains(std::string_view id) const { return position(id).has_value(); }
    std::optional<ItemState> item(std::string_view id) const;

    std::expected<void, std::string> set_label(std::string_view id, std::string label);
    std::expected<void, std::string> set_enabled(std::string_view id, bool enabled);
    std::expected<void, std::string> set_checked(std::string_view id, bool checked);
    // None removes it.
    std::expected<void, std::string> set_accelerator(std::string_view id,
                                                     const std::optional<std::string>& accelerator);

    Layout layout() const;
    // The id of the item with an exporter's number, when it is in the menu.
    std::optional<std::string> id_of(std::int32_t number) const;

    // One listener; it is told after every change.
    void listen(Listener listener);

private:
    struct Item {
        ItemState state;
        bool in_menu = false;
    };
    Item* find(std::string_view id);
    const Item* find(std::string_view id) const;
    std::expected<void, std::string> change(std::string_view id, const std::function<void(Item&)>& edit);
    void changed();

    mutable std::mutex mutex_;
    std::vector<Item> items_;              // under mutex_
    std::vector<std::string> entries_;     // under mutex_
    std::uint32_t revision_ = 1;           // under mutex_
    std::int32_t next_number_ = 1;         // under mutex_
    std::uint32_t next_unnamed_ = 1;       // under mutex_
    std::shared_ptr<Listener> listener_;   // under mutex_
};

}  // namespace vx::platform::tray
