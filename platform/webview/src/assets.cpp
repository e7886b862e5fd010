/*
 * Expands Brotli-compressed bytes into a string. The whole input goes to a streaming decoder in
 * one go, and its output is drained through a 16 KiB stack buffer until the decoder reports
 * success or an error.
 */
#include "norvale/webview/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace norvale::webview {

Result<std::string> brotli_expand(std::span<const unsigned char> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return Error{"out of memory"};
  std::string out;
  const uint8_t* next_in = compressed.data();
  size_t available_in = compressed.size();
  for (;;) {
    uint8_t chunk[16384];
    uint8_t* next_out = chunk;
    size_t available_out = sizeof chunk;
    auto result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                                &next_out, nullptr);
    // Each pass appends whatever the decoder wrote. On an error that output is dropped with `out`.
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // A complete stream with input left over had trailing bytes. Those bytes are refused, not
      // ignored.
      if (available_in != 0) return Error{"bytes after the end of the Brotli data"};
      return out;
    }
    // The buffer filled up. The decoder keeps its place in both input and output, so the loop
    // drains the next chunk.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // All input was given at once, so a request for more means the stream ended early.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return Error{"truncated Brotli data"};
    return Error{std::string("invalid Brotli data: ") +
                 BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))};
  }
}

}  // namespace norvale::webview
