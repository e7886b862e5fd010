/*
 * Copies the text up to its first NUL, returns it unchanged when it is valid UTF-8, and otherwise
 * returns GLib's repaired copy.
 */
#include "bus_text.h"

#include <glib.h>

#include "norvale/glib/handles.h"

namespace norvale::status_item {

std::string bus_text(const std::string& text) {
  std::string cut(text.c_str());  // up to the first U+0000
  if (g_utf8_validate(cut.data(), static_cast<gssize>(cut.size()), nullptr)) return cut;
  glib::Owned<gchar> valid(g_utf8_make_valid(cut.data(), static_cast<gssize>(cut.size())));
  return valid.get();
}

}  // namespace norvale::status_item
