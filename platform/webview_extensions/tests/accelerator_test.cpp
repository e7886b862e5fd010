/*
 * Checks parse_accelerator against two tables. Each accepted text must give the expected GTK
 * accelerator string, and GTK's own parser must accept that string too. Each malformed text must
 * give no shortcut at all.
 */
#include "norvale/webview_extensions/accelerator.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace norvale::webview_extensions {
namespace {

struct ParsedCase {
  const char* text;
  const char* gtk;
};

TEST(Accelerator, ParsesModifiersAndKeysIntoGtkAccelerators) {
  // The table expects each of the Cmd, Command, CmdOrCtrl and ctrl spellings to become <Control>
  // and Option to become <Alt>. Key codes such as KeyA and Digit1 become their bare key, and
  // spaces around the parts are ignored.
  const ParsedCase cases[] = {
      {"Cmd+,", "<Control>comma"},
      {"Command+Q", "<Control>q"},
      {"CmdOrCtrl+Shift+Z", "<Control><Shift>z"},
      {"CommandOrControl+N", "<Control>n"},
      {"ctrl+q", "<Control>q"},
      {"Control+Alt+Delete", "<Control><Alt>Delete"},
      {"Option+Left", "<Alt>Left"},
      {"Alt+F4", "<Alt>F4"},
      {"Super+Space", "<Super>space"},
      {"Shift+Enter", "<Shift>Return"},
      {"Cmd++", "<Control>plus"},
      {"Cmd+Plus", "<Control>plus"},
      {"Cmd+-", "<Control>minus"},
      {"Cmd+/", "<Control>slash"},
      {"Cmd+[", "<Control>bracketleft"},
      {"Cmd+KeyA", "<Control>a"},
      {"Cmd+Digit1", "<Control>1"},
      {"Cmd+1", "<Control>1"},
      {"F12", "F12"},
      {"F1", "F1"},
      {"Esc", "Escape"},
      {"Cmd+PageDown", "<Control>Page_Down"},
      {" Cmd + , ", "<Control>comma"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed->gtk_accelerator(), c.gtk) << c.text;
    guint key = 0;
    GdkModifierType modifiers{};
    // gtk_accelerator_parse leaves key at 0 when it cannot read the string, so a nonzero key shows
    // that GTK accepts what parse_accelerator produced.
    gtk_accelerator_parse(parsed->gtk_accelerator().c_str(), &key, &modifiers);
    EXPECT_NE(key, 0u) << "GTK does not accept " << parsed->gtk_accelerator();
  }
}

TEST(Accelerator, TextsThatCannotBeParsedGiveNoShortcut) {
  // Covers an empty text, a stray leading or trailing plus, a repeated or doubled modifier, a
  // modifier with no key, unknown names, function keys out of range or with a leading zero, and a
  // non-ASCII key.
  const char* cases[] = {"",   "Cmd+", "+Cmd+Q", "Cmd+Cmd+Q", "Cmd+Ctrl+Q", "Hyper+Q", "Cmd+Nope", "F25",
                         "F0", "F01",  "Cmd++Q", "Cmd+Q+",    "Cmd+Shift",  "Q W",     "Cmd+é"};
  for (const char* text : cases) EXPECT_FALSE(parse_accelerator(text).has_value()) << text;
}

}  // namespace
}  // namespace norvale::webview_extensions
