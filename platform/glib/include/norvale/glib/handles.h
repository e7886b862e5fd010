// Owning handles for GLib, GObject and GIO references: every layer that speaks
// GLib holds what it owns in one of these, so that nothing is freed by hand.
//
//   auto file = glib::Object<GFile>::adopt(g_file_new_for_uri(uri));  // transfer full
//   auto window = glib::Object<GtkWindow>::retain(borrowed);           // transfer none
//   glib::Owned<gchar> path(g_file_get_path(file.get()));
//   glib::ErrorSlot error;
//   if (!g_file_delete(file.get(), nullptr, error.out())) return Error{error.message()};
//
// GLib's g_autoptr does the same for a local variable, but cannot be a member,
// be moved or be returned; these can, so they are the one way.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

namespace norvale::glib {

// One reference to a GObject (or an object of any subclass). A copy adds a
// reference of its own.
template <typename T>
class Object {
 public:
  Object() = default;
  // Takes over a reference the caller owns: what *_new, *_sync and *_finish return.
  static Object adopt(T* object) { return Object(object); }
  // Adds a reference: for objects the caller only borrows (getters, callback arguments).
  static Object retain(T* object) {
    if (object) g_object_ref(object);
    return Object(object);
  }
  Object(const Object& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  Object(Object&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Object& operator=(Object other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Object() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Hands the reference to a callee that takes it over.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
  void reset() {
    if (object_) g_object_unref(std::exchange(object_, nullptr));
  }

 private:
  explicit Object(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// How an owned value that is not a GObject is given back. A layer that owns a
// toolkit type of its own (a boxed type, a C struct with an unref function)
// adds a specialisation beside the code that uses it.
template <typename T>
struct Free;

template <>
struct Free<gchar> {
  void operator()(gchar* text) const { g_free(text); }
};
// A NULL-terminated array of texts (gchar**), with its texts.
template <>
struct Free<gchar*> {
  void operator()(gchar** texts) const { g_strfreev(texts); }
};
template <>
struct Free<GError> {
  void operator()(GError* error) const { g_error_free(error); }
};
template <>
struct Free<GVariant> {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
// The list's links only: the elements belong to whoever handed the list out.
template <>
struct Free<GList> {
  void operator()(GList* list) const { g_list_free(list); }
};
// The list's links only, as with GList.
template <>
struct Free<GSList> {
  void operator()(GSList* list) const { g_slist_free(list); }
};
template <>
struct Free<GVariantIter> {
  void operator()(GVariantIter* iter) const { g_variant_iter_free(iter); }
};
template <>
struct Free<GBytes> {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
template <>
struct Free<GMainLoop> {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
template <>
struct Free<GKeyFile> {
  void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
template <>
struct Free<GSource> {
  void operator()(GSource* source) const { g_source_unref(source); }
};
template <>
struct Free<GMainContext> {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
template <>
struct Free<GDBusNodeInfo> {
  void operator()(GDBusNodeInfo* info) const { g_dbus_node_info_unref(info); }
};

// The one owner of a value that is not a GObject.
template <typename T>
using Owned = std::unique_ptr<T, Free<T>>;

// A GVariant of our own: a floating reference (what g_variant_new and the
// builders make) is sunk, any other one gets a reference added.
inline Owned<GVariant> sink(GVariant* value) {
  return Owned<GVariant>(value ? g_variant_ref_sink(value) : nullptr);
}

// A GError out-parameter that frees what it caught: `call(..., error.out())`.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() { clear(); }

  // GLib wants the slot empty: an error already caught is dropped.
  GError** out() {
    clear();
    return &error_;
  }
  explicit operator bool() const { return error_ != nullptr; }
  const GError* get() const { return error_; }
  std::string message() const { return error_ ? error_->message : "unknown error"; }

 private:
  void clear() {
    if (error_) Free<GError>{}(std::exchange(error_, nullptr));
  }
  GError* error_ = nullptr;
};

// A source attached to the default main context, removed when the handle goes.
class SourceId {
 public:
  SourceId() = default;
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  ~SourceId() { reset(); }

  void set(guint id) {
    reset();
    id_ = id;
  }
  // The source ran and removed itself.
  void forget() { id_ = 0; }
  void reset() {
    if (id_) g_source_remove(std::exchange(id_, 0));
  }
  bool active() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

}  // namespace norvale::glib
