#pragma once
// Owners for what GLib hands out: references (GObject, GVariant, GBytes, GHashTable), errors, lists,
// variant iterators and g_malloc'd memory. Every GLib-based layer uses these instead of releasing by hand, and hands
// its own C++ values to C callbacks through `give`/`take`, so nothing is deleted by hand either.
#include <glib-object.h>

#include <memory>
#include <string>

namespace vx::platform::glib {

// A deleter that calls one C release function; a null pointer is left alone.
template <auto Release>
struct Releaser {
    template <class T>
    void operator()(T* pointer) const {
        if (pointer) Release(pointer);
    }
};

// Any C value released by one function: `Owned<WebKitUserScript, webkit_user_script_unref>`.
template <class T, auto Release>
using Owned = std::unique_ptr<T, Releaser<Release>>;

template <class T>
using Object = Owned<T, g_object_unref>;  // a GObject reference
using Error = Owned<GError, g_error_free>;
using Variant = Owned<GVariant, g_variant_unref>;
using Bytes = Owned<GBytes, g_bytes_unref>;
using HashTable = Owned<GHashTable, g_hash_table_unref>;
using Chars = Owned<char, g_free>;  // a string from g_malloc (g_strdup, g_filename_to_uri, …)
template <class T>
using Memory = Owned<T, g_free>;  // any other block from g_malloc
using VariantIter = Owned<GVariantIter, g_variant_iter_free>;  // from g_variant_get's "a…" or g_variant_iter_new

inline void free_object_list(GList* list) { g_list_free_full(list, g_object_unref); }
inline void free_object_slist(GSList* list) { g_slist_free_full(list, g_object_unref); }
inline void free_chars_slist(GSList* list) { g_slist_free_full(list, g_free); }
using List = Owned<GList, g_list_free>;                 // the links only: the items are lent
using ObjectList = Owned<GList, free_object_list>;      // each item a GObject reference of ours
using ObjectSList = Owned<GSList, free_object_slist>;   // the same, singly linked
using CharsSList = Owned<GSList, free_chars_slist>;     // each item a g_malloc'd string

// Takes over a reference the caller was given ("transfer full").
template <class T>
Object<T> adopt(T* object) {
    return Object<T>(object);
}

// Adds a reference of our own to an object we were only lent ("transfer none").
template <class T>
Object<T> retain(T* object) {
    if (object) g_object_ref(object);
    return Object<T>(object);
}

// Owns a variant that may still be floating (fresh from g_variant_new…) as well as one we hold a full
// reference to, so a value that is built but then not sent is released too.
inline Variant sink(GVariant* value) { return Variant(value ? g_variant_take_ref(value) : nullptr); }

// Fills an `Error` through a C function's `GError**` parameter:
//     glib::Error error;
//     if (!g_spawn_async(..., glib::out(error))) log(glib::message(error));
class ErrorOut {
public:
    explicit ErrorOut(Error& owner) : owner_(owner) {}
    ErrorOut(const ErrorOut&) = delete;
    ErrorOut& operator=(const ErrorOut&) = delete;
    ~ErrorOut() {
        if (raw_) owner_.reset(raw_);
    }
    operator GError**() { return &raw_; }

private:
    Error& owner_;
    GError* raw_ = nullptr;
};

inline ErrorOut out(Error& owner) { return ErrorOut(owner); }

inline std::string message(const Error& error) { return error ? error->message : "unknown error"; }

// Hands a C++ value to a C callback as its user data; the callback (or destroy notify) takes it back.
template <class T>
gpointer give(std::unique_ptr<T> value) {
    return value.release();
}

template <class T>
std::unique_ptr<T> take(gpointer data) {
    return std::unique_ptr<T>(static_cast<T*>(data));
}

// The `GDestroyNotify` and `GClosureNotify` that end a value handed over with `give`.
template <class T>
void destroy(gpointer data) {
    take<T>(data);
}

template <class T>
void destroy_closure(gpointer data, GClosure*) {
    take<T>(data);
}

// Runs `task` once on the main loop at `priority`.
template <class Task>
void run_idle(Task task, int priority = G_PRIORITY_DEFAULT) {
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
            (*static_cast<Task*>(data))();
            return G_SOURCE_REMOVE;
        },
        give(std::make_unique<Task>(std::move(task))), destroy<Task>);
}

}  // namespace vx::platform::glib
