#include "platform/clipboard/clipboard.hpp"

#include <gtk/gtk.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "platform/glib/glib.hpp"
#include "platform/reveal/reveal.hpp"

namespace vx::platform::clipboard {
namespace {

constexpr const char* kCopiedFiles = "x-special/gnome-copied-files";
constexpr const char* kUriList = "text/uri-list";
constexpr const char* kPng = "image/png";

// What the clipboard owns until another program takes it over.
struct Offer {
    std::filesystem::path file;
};

void provide(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    const auto* offer = static_cast<const Offer*>(data);
    GdkAtom target = gtk_selection_data_get_target(selection);
    std::string bytes;
    if (target == gdk_atom_intern_static_string(kCopiedFiles)) {
        bytes = copied_files_text(offer->file);
    } else if (target == gdk_atom_intern_static_string(kUriList)) {
        bytes = reveal::file_uri(offer->file) + "\r\n";
    } else if (target == gdk_atom_intern_static_string(kPng)) {
        std::ifstream in(offer->file, std::ios::binary);
        if (!in) return;
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        return;
    }
    gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
}

void release(GtkClipboard*, gpointer data) { glib::destroy<Offer>(data); }

// A picture made by a page: its PNG bytes, until the clipboard lets go of them.
struct PictureOffer {
    std::string png;
};

void provide_picture(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    const auto* offer = static_cast<const PictureOffer*>(data);
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(offer->png.data()), static_cast<gint>(offer->png.size()));
}

void release_picture(GtkClipboard*, gpointer data) { glib::destroy<PictureOffer>(data); }

}  // namespace

std::vector<std::string> file_targets(bool offer_png) {
    std::vector<std::string> targets{kCopiedFiles, kUriList};
    if (offer_png) targets.emplace_back(kPng);
    return targets;
}

std::string copied_files_text(const std::filesystem::path& file) { return "copy\n" + reveal::file_uri(file); }

bool offer_file(const std::filesystem::path& file, bool offer_png) {
    const auto names = file_targets(offer_png);
    std::vector<GtkTargetEntry> entries;
    entries.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        entries.push_back(GtkTargetEntry{const_cast<gchar*>(names[i].c_str()), 0, static_cast<guint>(i)});
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Once the clipboard takes the offer it ends it through `release`; a refused offer comes back here.
    gpointer offer = glib::give(std::make_unique<Offer>(Offer{file}));
    if (!gtk_clipboard_set_with_data(clipboard, entries.data(), static_cast<guint>(entries.size()), provide, release,
                                     offer)) {
        glib::destroy<Offer>(offer);
        return false;
    }
    // A clipboard manager may keep the content after the program exits.
    gtk_clipboard_set_can_store(clipboard, entries.data(), static_cast<gint>(entries.size()));
    return true;
}

bool looks_like_png(std::string_view bytes) { return bytes.starts_with("\x89PNG\r\n\x1a\n"); }

bool offer_png(std::string png) {
    GtkTargetEntry entry{const_cast<gchar*>(kPng), 0, 0};
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gpointer offer = glib::give(std::make_unique<PictureOffer>(PictureOffer{std::move(png)}));
    if (!gtk_clipboard_set_with_data(clipboard, &entry, 1, provide_picture, release_picture, offer)) {
        glib::destroy<PictureOffer>(offer);
        return false;
    }
    gtk_clipboard_set_can_store(clipboard, &entry, 1);
    return true;
}

}  // namespace vx::platform::clipboard
