/*
 * Serves the desktop clipboard through GTK in both directions. Offering registers targets together
 * with a heap object that the clipboard then owns, and a callback supplies the bytes when another
 * program asks. Pasting is a chain of asynchronous requests: the target list, then copied files,
 * then PNG bytes, then a picture decoded by GdkPixbuf, ending at the first step that yields
 * something. One `Reading` travels down the chain: each step takes it back from the `gpointer` and
 * either hands it to the next request or finishes, so that `done` runs once.
 */
#include "platform/clipboard/clipboard.hpp"

#include <gtk/gtk.h>

#include <algorithm>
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
    // Just the path is kept, so a paste as PNG gets the file's content at the time of the paste,
    // not at the time of the offer.
    std::filesystem::path file;
};

// Answers one request of a pasting program. Returning without `gtk_selection_data_set` tells that
// program the target could not be delivered; a PNG file that can no longer be opened ends this way
// instead of arriving as a picture of zero bytes.
void provide(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    const auto* offer = static_cast<const Offer*>(data);
    GdkAtom target = gtk_selection_data_get_target(selection);
    std::string bytes;
    if (target == gdk_atom_intern_static_string(kCopiedFiles)) {
        bytes = copied_files_text(offer->file);
    } else if (target == gdk_atom_intern_static_string(kUriList)) {
        // Lines of a URI list end in CR LF, the last one included, while the copied-files text
        // ends right after its URI.
        bytes = reveal::file_uri(offer->file) + "\r\n";
    } else if (target == gdk_atom_intern_static_string(kPng)) {
        std::ifstream in(offer->file, std::ios::binary);
        if (!in) return;
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        return;
    }
    // The 8 is the size of one unit in bits, so the length counts bytes.
    gtk_selection_data_set(selection, target, 8, reinterpret_cast<const guchar*>(bytes.data()),
                           static_cast<gint>(bytes.size()));
}

void release(GtkClipboard*, gpointer data) { glib::destroy<Offer>(data); }

// A picture made by a page: its PNG bytes, until the clipboard lets go of them.
struct PictureOffer {
    std::string png;
};

// Needs no branch on the target, since `offer_png` registers "image/png" alone. GTK copies the
// bytes it is given, so one offer can answer many pastes.
void provide_picture(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
    const auto* offer = static_cast<const PictureOffer*>(data);
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(offer->png.data()), static_cast<gint>(offer->png.size()));
}

void release_picture(GtkClipboard*, gpointer data) { glib::destroy<PictureOffer>(data); }

// One paste being read: the targets first, then the one chosen.
struct Reading {
    std::function<void(Pasted)> done;
    // Both flags are filled in from the target list by `take_targets` and steer `request_picture`.
    bool png_offered = false;
    bool picture_offered = false;
};

// The one place that calls `done`. The `Reading` dies when this returns, after the callback has
// run.
void finish(std::unique_ptr<Reading> reading, Pasted pasted) { reading->done(std::move(pasted)); }

void request_picture(GtkClipboard* clipboard, std::unique_ptr<Reading> reading);

// A picture from a target other than PNG, or PNG bytes that are not a PNG file: redrawn by GdkPixbuf.
void take_pixbuf(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) {
    auto reading = glib::take<Reading>(data);
    Pasted pasted;
    // GTK passes null when it could not get a picture; `pasted` then stays empty and `done` still
    // runs. The pixbuf belongs to GTK, so it is not unreferenced here.
    if (pixbuf) {
        gchar* buffer = nullptr;
        gsize size = 0;
        if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
            // The encoder allocates the buffer and leaves freeing it to the caller. The copy goes
            // by `size` because PNG data contains zero bytes.
            glib::Memory<gchar> owned(buffer);
            pasted.png.assign(owned.get(), size);
        }
    }
    finish(std::move(reading), std::move(pasted));
}

void take_png(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
    auto reading = glib::take<Reading>(data);
    // A negative length means that the owner delivered nothing for this target; zero is treated
    // the same way.
    const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
    if (length > 0) {
        std::string bytes(reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)),
                          static_cast<std::size_t>(length));
        if (looks_like_png(bytes)) return finish(std::move(reading), Pasted{.file_uris = {}, .png = std::move(bytes)});
    }
    // Cleared before going back, so that `request_picture` moves on to the image request; left
    // set, it would ask for the same PNG again without end.
    reading->png_offered = false;
    request_picture(clipboard, std::move(reading));
}

// Chooses the next step from the flags: PNG bytes as they are, else a decoded picture, else an
// empty result. `glib::give` passes the `Reading` on as a raw pointer, so nothing here may touch
// it after a request is made.
void request_picture(GtkClipboard* clipboard, std::unique_ptr<Reading> reading) {
    if (reading->png_offered) {
        gtk_clipboard_request_contents(clipboard, gdk_atom_intern_static_string(kPng), take_png,
                                       glib::give(std::move(reading)));
    } else if (reading->picture_offered) {
        reading->picture_offered = false;
        gtk_clipboard_request_image(clipboard, take_pixbuf, glib::give(std::move(reading)));
    } else {
        finish(std::move(reading), Pasted{});
    }
}

void take_files(GtkClipboard* clipboard, GtkSelectionData* selection, gpointer data) {
    auto reading = glib::take<Reading>(data);
    Pasted pasted;
    const gint length = selection ? gtk_selection_data_get_length(selection) : -1;
    if (length > 0) {
        // The parser needs the target's name because only the copied-files form begins with an
        // action line. The name is a fresh string that the caller has to free, hence `owned`.
        gchar* target = gdk_atom_name(gtk_selection_data_get_target(selection));
        glib::Chars owned(target);
        pasted.file_uris =
            pasted_file_uris(target ? target : "",
                             std::string_view(reinterpret_cast<const char*>(gtk_selection_data_get_data(selection)),
                                              static_cast<std::size_t>(length)));
    }
    // A list without any `file:` address, such as one of web links, does not end the paste: the
    // picture is tried next.
    if (!pasted.file_uris.empty()) return finish(std::move(reading), std::move(pasted));
    request_picture(clipboard, std::move(reading));
}

// Notes what is on offer before any content is fetched. `atoms` is null when the targets could not
// be had; the flags then stay false and the paste ends with an empty `Pasted`.
void take_targets(GtkClipboard* clipboard, GdkAtom* atoms, gint count, gpointer data) {
    auto reading = glib::take<Reading>(data);
    const GdkAtom copied = gdk_atom_intern_static_string(kCopiedFiles);
    const GdkAtom uris = gdk_atom_intern_static_string(kUriList);
    const GdkAtom png = gdk_atom_intern_static_string(kPng);
    bool has_copied = false;
    bool has_uris = false;
    for (gint i = 0; atoms && i < count; ++i) {
        has_copied = has_copied || atoms[i] == copied;
        has_uris = has_uris || atoms[i] == uris;
        reading->png_offered = reading->png_offered || atoms[i] == png;
    }
    // FALSE also accepts formats that GdkPixbuf can read but not write, which is enough as the
    // result is encoded as PNG.
    reading->picture_offered = atoms && gtk_targets_include_image(atoms, count, FALSE);
    if (has_copied || has_uris) {
        gtk_clipboard_request_contents(clipboard, has_copied ? copied : uris, take_files,
                                       glib::give(std::move(reading)));
        return;
    }
    request_picture(clipboard, std::move(reading));
}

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
        // The entries borrow the characters held by `names`, which must stay alive and unchanged
        // until the last call that reads `entries`.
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

// The literal holds no zero byte, so all eight bytes are compared; shorter input gives false.
bool looks_like_png(std::string_view bytes) { return bytes.starts_with("\x89PNG\r\n\x1a\n"); }

bool offer_png(std::string png) {
    GtkTargetEntry entry{const_cast<gchar*>(kPng), 0, 0};
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // The bytes move into the offer, so a refusal destroys them along with it.
    gpointer offer = glib::give(std::make_unique<PictureOffer>(PictureOffer{std::move(png)}));
    if (!gtk_clipboard_set_with_data(clipboard, &entry, 1, provide_picture, release_picture, offer)) {
        glib::destroy<PictureOffer>(offer);
        return false;
    }
    gtk_clipboard_set_can_store(clipboard, &entry, 1);
    return true;
}

std::vector<std::string> pasted_file_uris(std::string_view target, std::string_view text) {
    std::vector<std::string> found;
    bool first = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Lines end in CR LF in a URI list; some programs end the text with a NUL.
        const auto last = line.find_last_not_of(std::string_view("\r \0", 3));
        line = last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
        // On an empty line the search gives `npos`, and removing more than the line holds is
        // undefined; the `min` turns that into removing nothing.
        line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
        const bool action = first && target == kCopiedFiles;
        first = false;
        if (action || line.empty() || line.starts_with('#')) continue;
        const auto same_letter = [](char a, char b) { return g_ascii_tolower(a) == b; };
        // The scheme matches in any letter case, but the address is kept as written. A bare
        // "file:" with nothing after it is left out.
        if (line.size() > 5 && std::ranges::equal(line.substr(0, 5), std::string_view("file:"), same_letter))
            found.emplace_back(line);
    }
    return found;
}

// The request may be answered long after this returns, so whatever `done` refers to has to live
// until it has run.
void read_pasted(std::function<void(Pasted)> done) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_targets(clipboard, take_targets,
                                  glib::give(std::make_unique<Reading>(Reading{.done = std::move(done)})));
}

}  // namespace vx::platform::clipboard
