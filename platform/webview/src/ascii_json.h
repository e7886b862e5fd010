// Answers reach the page as JavaScript strings, and WebKit keeps a string
// holding any character past U+007F as UTF-16: twice its UTF-8 size, in every
// copy made on the way (WebKit's string of the reply, the message to the web
// process, the page's copy). JSON text whose non-ASCII characters are
// written as \u escapes is the same value to JSON.parse and stays one byte a
// character all the way.
#pragma once

#include <string>
#include <string_view>

namespace norvale::webview {

// Appends `json_text` (valid JSON, or a piece of it cut at a character
// boundary: non-ASCII characters only stand inside strings) to `out` with
// every non-ASCII character written as \uXXXX, astral ones as a surrogate
// pair; bytes that are not UTF-8 become \ufffd as unicode.h's rule has it.
void append_ascii_json(std::string& out, std::string_view json_text);

// The same in place; ASCII text is left untouched and uncopied.
void escape_non_ascii_json(std::string& json_text);

// How long append_ascii_json makes `json_text`.
std::size_t ascii_json_size(std::string_view json_text);

}  // namespace norvale::webview
