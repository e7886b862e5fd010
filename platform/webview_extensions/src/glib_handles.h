// Owning handles for the GLib and GObject references this library holds.
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>

namespace norvale::webview::detail {

// Deleters for unique_ptr. unique_ptr never calls a deleter on null, so each release function is
// reached only with a held reference.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

// Collects a GError out-parameter: `call(..., error.out())`.
class ErrorSlot {
 public:
  // GLib expects the GError slot to be unset when it is passed in, so each ErrorSlot should
  // collect at most one call.
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  // Copies the message. It gives "unknown error" when no error was set.
  std::string message() const { return error_ ? error_->message : "unknown error"; }
  const GError* get() const { return error_; }
  // Frees whatever error the call stored; nothing is freed when none was set.
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }

 private:
  GError* error_ = nullptr;
};

}  // namespace norvale::webview::detail
