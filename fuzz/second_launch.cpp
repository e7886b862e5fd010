// The single-instance hand-over message, as a peer of the same user could
// send it: decoding never fails hard, and what decodes encodes back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "norvale/webview_extensions/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  auto launch = norvale::webview_extensions::decode_second_launch(message);
  if (!launch) return 0;
  if (norvale::webview_extensions::encode_second_launch(*launch) != message) std::abort();
  return 0;
}
