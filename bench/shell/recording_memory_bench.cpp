// Memory and time of the recording road inside the shell: read a large
// recording from disk, normalise it, store it, take it and build the answer
// the replay page receives. Prints the peak resident size against the file.
//
//   recording_memory_bench [megabytes=100] [array|events]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "norvale/test_support/scratch_folder.h"
#include "pending_imports.h"
#include "recording_fixture.h"
#include "recording_file.h"
#include "replay_payload.h"

namespace {

// ru_maxrss is the process's high-water mark in KiB on Linux, so it never falls; if getrusage
// fails, the zeroed struct yields 0.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// megabytes << 20 turns MiB into bytes, so 100 becomes 104857600. A non-number gives 0, and the
// fixture is then just the empty array. Any second argument other than "events" picks the
// bare-array form.
int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const bool events = argc > 2 && std::string(argv[2]) == "events";
  const norvale::test::ScratchFolder scratch("recording-bench");
  const auto path = scratch / "recording.json";
  norvale::shell::bench::write_recording(path, megabytes << 20, events);
  const auto file_size = std::filesystem::file_size(path);
  // This is taken after the fixture is written, so the peak reached while writing is part of the
  // baseline and only growth beyond it shows below.
  const long baseline = peak_rss_kib();

  const auto start = std::chrono::steady_clock::now();
  auto read = norvale::shell::read_recording_file(path);
  const double read_seconds = seconds_since(start);
  if (read.outcome != norvale::shell::RecordingRead::Outcome::ok) {
    std::fprintf(stderr, "recording did not read\n");
    return 1;
  }
  auto payload = norvale::shell::normalize_replay_payload(std::move(read.json));
  const std::string key = norvale::shell::store_pending_import(std::move(*payload));
  // The lookup uses the key that store_pending_import returned, so the store has to come first.
  auto taken = norvale::shell::take_pending_import(key);
  std::string answer = std::move(taken->json);
  // The payload is wrapped as {"ok":true,"payload":…}, so the answer is 22 bytes longer than the
  // payload text.
  answer.insert(0, R"({"ok":true,"payload":)");
  answer.push_back('}');
  const double total_seconds = seconds_since(start);

  // This is the growth in MiB over the baseline. A baseline of 51200 KiB and a peak of 256000 KiB
  // give 200 MiB, which against a 100 MiB file prints 2.00 x.
  const double peak_mib = (peak_rss_kib() - baseline) / 1024.0;
  std::printf("file %.1f MiB (%s form)\n", file_size / 1048576.0, events ? "events" : "array");
  std::printf("read + check + compact: %.3f s (%.0f MiB/s)\n", read_seconds,
              file_size / 1048576.0 / read_seconds);
  std::printf("read to answer text: %.3f s\n", total_seconds);
  std::printf("peak resident growth: %.1f MiB = %.2f x the file\n", peak_mib,
              peak_mib * 1048576.0 / file_size);
  std::printf("answer %zu bytes\n", answer.size());
  return 0;
}
