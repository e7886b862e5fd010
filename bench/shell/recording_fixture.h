// A large rrweb-like recording for the recording benchmarks: nested objects
// with strings, numbers, escapes and some non-ASCII text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace norvale::shell::bench {

// Writes about `bytes` of events, as a bare array or as {"meta":…,"events":[…]}.
inline void write_recording(const std::filesystem::path& path, std::size_t bytes, bool wrap_in_events) {
  std::ofstream out(path, std::ios::binary);
  out << (wrap_in_events ? "{\"meta\":{\"title\":\"bench\"},\"events\":[" : "[");
  std::size_t written = 0;
  for (int i = 0; written < bytes; ++i) {
    std::string event = (i ? "," : "") + std::string("{\"type\":3,\"timestamp\":") +
                        std::to_string(1734000000000 + i) +
                        ",\"data\":{\"source\":2,\"id\":" + std::to_string(i % 977) +
                        ",\"text\":\"Ünïcode text \\\"quoted\\\" and a path /a/b/c\",\"x\":12.5,\"y\":-3e2,"
                        "\"attributes\":{\"class\":\"row item\",\"style\":null,\"checked\":true}}}";
    out << event;
    written += event.size();
  }
  out << (wrap_in_events ? "]}" : "]");
}

}  // namespace norvale::shell::bench
