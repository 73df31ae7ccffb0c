/*
 * Holds the tray menu's state behind one mutex and turns accelerator text into X key names.
 * `items_` owns the items' data, `entries_` holds the ids shown, in order, and `in_menu` mirrors
 * membership in `entries_`. Creating an item stays silent; other edits alter the lists under the
 * lock, release it and then call `changed`, which raises the revision and runs the listener. The
 * listener can take `layout` for a consistent copy, and `id_of` turns a number from that copy back
 * into an id.
 */
#include "platform/tray/menu.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "platform/hotkeys/combo.hpp"

namespace vx::platform::tray {
namespace {

// Matched exactly, case included, so "ctrl" is not found. Several spellings share one result,
// which is why repeats are checked on the second column: "CmdOrCtrl+Ctrl+KeyS" is refused as
// Control twice.
constexpr auto kModifiers = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"CmdOrCtrl", "Control"},
    {"CommandOrControl", "Control"},
    {"Ctrl", "Control"},
    {"Control", "Control"},
    {"Alt", "Alt"},
    {"Shift", "Shift"},
    {"Cmd", "Super"},
    {"Super", "Super"},
});

std::optional<std::string> key_name(std::string_view key) {
    std::optional<std::uint32_t> keysym;
    // A space fails this test and goes to the name lookup, as does an empty key.
    if (key.size() == 1 && key[0] > ' ' && key[0] < 0x7f) {
        char c = key[0];
        // Capitals fold to the lower-case keysym and imply no Shift: "A" alone gives just "a".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        keysym = static_cast<std::uint32_t>(c);  // printable ASCII keysyms are the characters themselves
    } else {
        keysym = hotkeys::keysym_for_key_name(key);
    }
    if (!keysym) return std::nullopt;
    // The returned string belongs to Xlib, so the result is a copy; null means the keysym has no
    // name.
    const char* name = XKeysymToString(*keysym);
    if (!name) return std::nullopt;
    return std::string(name);
}

std::string missing_item(std::string_view id) { return "no menu item " + std::string(id); }

}  // namespace

// Peels modifiers off the front until no separator is left, then takes the rest as the key. Names
// keep the order typed: "Alt+Ctrl+KeyS" gives Alt, Control, s.
std::expected<std::vector<std::string>, std::string> shortcut_keys(std::string_view accelerator) {
    std::vector<std::string> keys;
    std::string_view rest = accelerator;
    while (true) {
        // The key may itself be "+" only as the last character ("Ctrl++").
        auto plus = rest.size() > 1 ? rest.find('+', 1) : std::string_view::npos;
        if (plus == std::string_view::npos) break;
        auto part = rest.substr(0, plus);
        // For "Ctrl++" the search finds index 4, leaving "+" as the key; for "Ctrl+" nothing is
        // left and the empty key is refused.
        rest.remove_prefix(plus + 1);
        auto found = std::ranges::find(kModifiers, part, &std::pair<std::string_view, std::string_view>::first);
        if (found == kModifiers.end()) return std::unexpected("not a modifier: " + std::string(part));
        std::string name(found->second);
        if (std::ranges::find(keys, name) != keys.end()) return std::unexpected("modifier twice: " + std::string(part));
        keys.push_back(std::move(name));
    }
    auto key = key_name(rest);
    if (!key) return std::unexpected("not a key: " + std::string(rest));
    keys.push_back(std::move(*key));
    return keys;
}

// The caller must hold `mutex_`; it is not recursive, so this takes no lock itself. The pointer is
// good only until `items_` grows or shrinks.
Menu::Item* Menu::find(std::string_view id) {
    auto found =
        std::ranges::find(items_, id, [](const Item& item) -> const std::string& { return item.state.spec.id; });
    return found == items_.end() ? nullptr : &*found;
}

const Menu::Item* Menu::find(std::string_view id) const { return const_cast<Menu*>(this)->find(id); }

void Menu::changed() {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard lock(mutex_);
        ++revision_;
        // The shared copy keeps the function alive if `listen` replaces it during the call.
        // Calling it unlocked lets it use the menu without deadlock.
        listener = listener_;
    }
    if (listener && *listener) (*listener)();
}

std::expected<void, std::string> Menu::create(ItemSpec spec) {
    std::lock_guard lock(mutex_);
    if (spec.id.empty()) return std::unexpected("a menu item needs an id");
    if (find(spec.id)) return std::unexpected("menu item " + spec.id + " exists already");
    // The counter only rises, so a number freed by `discard` does not come back to mean another
    // item.
    items_.push_back(Item{ItemState{next_number_++, std::move(spec), {}}, false});
    return {};
}

std::string Menu::create_unnamed(std::string label, bool enabled) {
    std::lock_guard lock(mutex_);
    std::string id;
    // Ids given to `create` may have this form too: with "item-1" taken, the second pass answers
    // "item-2".
    do id = "item-" + std::to_string(next_unnamed_++);
    while (find(id));
    items_.push_back(Item{ItemState{next_number_++, ItemSpec{id, std::move(label), ItemKind::action, enabled}, {}}});
    return id;
}

std::expected<void, std::string> Menu::insert(std::string_view id, std::size_t position) {
    {
        std::lock_guard lock(mutex_);
        auto* item = find(id);
        if (!item) return std::unexpected(missing_item(id));
        if (item->in_menu) return std::unexpected("menu item " + std::string(id) + " is in the menu already");
        item->in_menu = true;
        // With three entries, 99 becomes 3 and lands at the end. Clamping under the lock lets
        // `append` pass the largest value without reading the size first.
        position = std::min(position, entries_.size());
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), std::string(id));
    }
    changed();
    return {};
}

std::expected<void, std::string> Menu::append(std::string_view id) {
    return insert(id, std::numeric_limits<std::size_t>::max());
}

std::expected<void, std::string> Menu::remove(std::string_view id) {
    {
        std::lock_guard lock(mutex_);
        auto* item = find(id);
        if (!item || !item->in_menu) return std::unexpected("menu item " + std::string(id) + " is not in the menu");
        item->in_menu = false;
        std::erase(entries_, id);
    }
    changed();
    return {};
}

// An unknown id removes nothing, yet the revision still rises and the listener still runs.
void Menu::discard(std::string_view id) {
    {
        std::lock_guard lock(mutex_);
        std::erase(entries_, id);
        std::erase_if(items_, [&](const Item& item) { return item.state.spec.id == id; });
    }
    changed();
}

std::vector<std::string> Menu::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::optional<std::size_t> Menu::position(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto found = std::ranges::find(entries_, id);
    if (found == entries_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - entries_.begin());
}

std::optional<ItemState> Menu::item(std::string_view id) const {
    std::lock_guard lock(mutex_);
    const auto* item = find(id);
    if (!item) return std::nullopt;
    return item->state;
}

// `edit` runs with the lock held, so it must not call members that lock. Items outside the menu
// can be changed too, and that also notifies.
std::expected<void, std::string> Menu::change(std::string_view id, const std::function<void(Item&)>& edit) {
    {
        std::lock_guard lock(mutex_);
        auto* item = find(id);
        if (!item) return std::unexpected(missing_item(id));
        edit(*item);
    }
    changed();
    return {};
}

std::expected<void, std::string> Menu::set_label(std::string_view id, std::string label) {
    return change(id, [&](Item& item) { item.state.spec.label = std::move(label); });
}

std::expected<void, std::string> Menu::set_enabled(std::string_view id, bool enabled) {
    return change(id, [&](Item& item) { item.state.spec.enabled = enabled; });
}

std::expected<void, std::string> Menu::set_checked(std::string_view id, bool checked) {
    return change(id, [&](Item& item) { item.state.spec.checked = checked; });
}

std::expected<void, std::string> Menu::set_accelerator(std::string_view id,
                                                       const std::optional<std::string>& accelerator) {
    std::vector<std::string> keys;
    // Parsing comes before `change`, so a bad text leaves the old shortcut in place. With nullopt
    // `keys` stays empty, which clears it.
    if (accelerator) {
        auto parsed = shortcut_keys(*accelerator);
        if (!parsed) return std::unexpected(parsed.error());
        keys = std::move(*parsed);
    }
    return change(id, [&](Item& item) { item.state.shortcut = std::move(keys); });
}

Layout Menu::layout() const {
    std::lock_guard lock(mutex_);
    Layout layout{revision_, {}};
    layout.entries.reserve(entries_.size());
    // The pointer needs no null check: `insert` admits only ids that have an item, and `discard`
    // drops both under one lock.
    for (const auto& id : entries_) layout.entries.push_back(find(id)->state);
    return layout;
}

std::optional<std::string> Menu::id_of(std::int32_t number) const {
    std::lock_guard lock(mutex_);
    // An item taken out after an exporter read the layout no longer matches, so a late click on it
    // yields no id.
    for (const auto& item : items_)
        if (item.state.number == number && item.in_menu) return item.state.spec.id;
    return std::nullopt;
}

void Menu::listen(Listener listener) {
    std::lock_guard lock(mutex_);
    // Swaps the pointer rather than assigning into the old function, which another thread may be
    // running.
    listener_ = std::make_shared<Listener>(std::move(listener));
}

}  // namespace vx::platform::tray
