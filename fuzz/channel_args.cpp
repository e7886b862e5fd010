// The channel dispatcher's argument helpers, on every value a page could send
// and on each member of an object or element of an array.
//
// Pages' arguments arrive as JSON text; what nlohmann refuses never reaches
// the helpers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "channel_args.h"

using norvale::shell::Json;

namespace {

void exercise(const Json* value) {
  (void)norvale::shell::value_text(value);
  (void)norvale::shell::replay_id_text(value);
  if (auto key = norvale::shell::import_key_arg(value)) (void)norvale::shell::import_replay_target(*key);
  (void)norvale::shell::replay_target_for(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return 0;
  exercise(&value);
  if (value.is_structured())
    for (const Json& member : value) exercise(&member);
  exercise(nullptr);
  return 0;
}
