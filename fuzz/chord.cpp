// norvale-os-hotkey's chord grammar: the tokenizer walks any text forward to
// its end, and parse_chord gives a chord or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t position = 0;
  while (auto token = norvale::hotkey::next_chord_token(text, position)) {
    if (token->text.empty() || token->text.find('+') != std::string_view::npos) std::abort();
    // `next` may stand one past the end, after a token that ends the text.
    if (token->next <= position || token->next > text.size() + 1) std::abort();
    position = token->next;
  }
  (void)norvale::hotkey::parse_chord(text);
  return 0;
}
