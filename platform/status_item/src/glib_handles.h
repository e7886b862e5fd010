// Small owning handles for GLib and GObject references, so no code below
// frees anything by hand.
#pragma once

#include <gio/gio.h>

#include <string>
#include <utility>

namespace norvale::status_item::glib {

// Owns one reference to a GObject (or a subclass).
template <typename T>
class ObjectRef {
 public:
  ObjectRef() = default;
  // Takes over a reference the caller owns (what *_new and *_sync return).
  static ObjectRef adopt(T* object) { return ObjectRef(object); }
  ObjectRef(const ObjectRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectRef& operator=(ObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ObjectRef() {
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit ObjectRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Owns one reference to a GVariant; a floating reference is sunk on adoption.
class VariantRef {
 public:
  VariantRef() = default;
  static VariantRef sink(GVariant* value) { return VariantRef(value ? g_variant_ref_sink(value) : nullptr); }
  static VariantRef adopt(GVariant* value) { return VariantRef(value); }
  VariantRef(const VariantRef& other) : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
  VariantRef(VariantRef&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  VariantRef& operator=(VariantRef other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~VariantRef() {
    if (value_) g_variant_unref(value_);
  }
  GVariant* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  explicit VariantRef(GVariant* value) : value_(value) {}
  GVariant* value_ = nullptr;
};

// A GError out-parameter that frees itself.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message() const { return error_ ? error_->message : "unknown error"; }

 private:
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
    if (id_) g_source_remove(id_);
    id_ = 0;
  }
  bool active() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

// A text D-Bus can carry: cut at the first U+0000 (D-Bus strings cannot hold
// one) and with ill-formed bytes replaced.
std::string bus_text(const std::string& text);

}  // namespace norvale::status_item::glib
