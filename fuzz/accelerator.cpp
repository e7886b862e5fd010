// The menu accelerator parser: any text gives an accelerator or nothing, and
// an accelerator always has a key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "norvale/webview_extensions/accelerator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto accelerator = norvale::webview_extensions::parse_accelerator(text);
  if (!accelerator) return 0;
  if (accelerator->key.empty()) std::abort();
  (void)accelerator->gtk_accelerator();
  return 0;
}
