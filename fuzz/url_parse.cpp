// The URL parser on any text, alone and against a base URL.
//
// Input: "<input>" or "<base>\n<input>". The serialisation of a parsed URL must
// parse again to itself (the URL Standard's serialisation round trip).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "norvale/url/url.h"

using norvale::url::Url;

namespace {

void check_round_trip(const Url& url) {
  auto again = Url::parse(url.href());
  if (!again || again->href() != url.href()) std::abort();
  // Every getter views the same buffer; touch them all.
  (void)url.protocol(), (void)url.username(), (void)url.password(), (void)url.host();
  (void)url.hostname(), (void)url.port(), (void)url.pathname(), (void)url.search();
  (void)url.hash(), (void)url.origin(), (void)url.port_number();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = Url::parse(text)) check_round_trip(*url);

  const std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return 0;
  auto base = Url::parse(text.substr(0, newline));
  if (!base) return 0;
  if (auto url = Url::parse(text.substr(newline + 1), &*base)) check_round_trip(*url);
  return 0;
}
