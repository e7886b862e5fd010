// Soak of norvale-tray: a bounded stream of mixed lines (valid, invalid,
// hostile, huge and deeply nested commands, all valid UTF-8, never "quit")
// against the real program. Every non-blank line must be answered with one
// "ack" or "error", the program must never exit, and its memory must not grow
// with the length of the run.
//
//   dbus-run-session -- tray_soak [lines] [seed]
//
// Prints lines per second and the program's peak resident memory in each
// quarter of the run; exits 1 when an answer is missing, the program ends, or
// the last quarter's peak exceeds the first's by more than the allowance.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "norvale/common/io.h"
#include "norvale/test_support/scratch_folder.h"

namespace fixtures = norvale::tray::test;
using Clock = std::chrono::steady_clock;

namespace {

// xorshift64*: the same stream for the same seed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed | 1) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 2685821657736338717ull;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(std::size_t one_in) { return below(one_in) == 0; }

 private:
  std::uint64_t state_;
};

struct Assets {
  std::string png_path;
  std::string ico_path;
  std::string png_base64;
  std::string forged_base64;  // a PNG header claiming a huge image
};

// Valid UTF-8 text of `n` code points from a mix of scripts, escaped for JSON.
std::string unicode_text(Random& r, std::size_t n) {
  static const char* const pieces[] = {"a",
                                       "Z",
                                       "0",
                                       " ",
                                       "\\\"",
                                       "\\\\",
                                       "\\n",
                                       "\\u0001",
                                       "\xC3\xA9",
                                       "\xE2\x82\xAC",
                                       "\xE6\xBC\xA2",
                                       "\xF0\x9F\x98\x80",
                                       "\\ud83d\\ude00",
                                       "\\u00e9",
                                       "&",
                                       "/"};
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += pieces[r.below(std::size(pieces))];
  return out;
}

class LineMaker {
 public:
  LineMaker(Random& r, const Assets& assets) : r_(r), a_(assets) {}

  // One line without its line feed; `answered` tells whether it deserves a reply.
  std::string next(std::size_t index, bool& answered) {
    answered = true;
    if (index % 997 == 996) return with_id(R"("action":"clear")");
    const std::size_t pick = r_.below(1000);
    if (pick < 10) {
      answered = false;
      static const char* const blanks[] = {"", " ", "\t", "  \t ", "\xE3\x80\x80", "\r"};
      return blanks[r_.below(std::size(blanks))];
    }
    if (pick < 560) return valid();
    if (pick < 760) return invalid();
    if (pick < 960) return hostile();
    if (pick < 962) return huge();
    if (pick < 964) return deeply_nested();
    return valid();
  }

 private:
  std::string cmd_id() {
    if (r_.chance(8)) return "";
    return R"("cmd_id":"c)" + std::to_string(r_.below(256)) + R"(",)";
  }
  std::string with_id(const std::string& fields) { return "{" + cmd_id() + fields + "}"; }
  std::string item_id() { return "i" + std::to_string(r_.below(64)); }
  std::string submenu_id() { return "s" + std::to_string(r_.below(8)); }
  std::string parent() { return r_.chance(3) ? R"(,"parent_id":")" + submenu_id() + "\"" : std::string(); }
  std::string boolean() { return r_.chance(2) ? "true" : "false"; }

  std::string valid() {
    switch (r_.below(17)) {
      case 0:
        return with_id(R"("action":"add","id":")" + item_id() + R"(","title":"Item )" + unicode_text(r_, 4) +
                       "\"" + parent());
      case 1:
        return with_id(R"("action":"add_check","id":")" + item_id() + R"(","title":"Check","checked":)" +
                       boolean() + parent());
      case 2:
        return with_id(R"("action":"add_submenu","id":")" + submenu_id() + R"(","title":"Sub")" + parent());
      case 3: return with_id(R"("action":"add_separator","id":")" + item_id() + "\"" + parent());
      case 4:
        return with_id(R"("action":"rename","id":")" + item_id() + R"(","title":")" + unicode_text(r_, 8) +
                       "\"");
      case 5: return with_id(R"("action":"set_enabled","id":")" + item_id() + R"(","enabled":)" + boolean());
      case 6: return with_id(R"("action":"set_checked","id":")" + item_id() + R"(","checked":)" + boolean());
      case 7: return with_id(R"("action":"toggle","id":")" + item_id() + "\"");
      case 8: return with_id(R"("action":"remove","id":")" + item_id() + "\"");
      case 9: return with_id(R"("action":"set_tooltip","title":")" + unicode_text(r_, 12) + "\"");
      case 10:
        return with_id(R"("action":"set_tray_title","title":"T)" + std::to_string(r_.below(100)) + "\"");
      case 11: return with_id(R"("action":"set_icon_data","data":")" + a_.png_base64 + "\"");
      case 12:
        return with_id(R"("action":"set_icon","path":")" + (r_.chance(2) ? a_.png_path : a_.ico_path) + "\"");
      case 13:
        return with_id(R"("action":"define_states","states":{"idle":")" + a_.png_path + R"(","busy":")" +
                       a_.ico_path + "\"}");
      case 14:
        return with_id(R"("action":"set_state","state_name":")" +
                       std::string(r_.chance(2) ? "idle" : "gone") + "\"");
      case 15:
        return with_id(R"("action":"set_menu","items":[{"type":"item","id":")" + item_id() +
                       R"(","title":"A"},{"type":"submenu","id":")" + submenu_id() +
                       R"(","title":"S","items":[{"type":"check","id":"k)" + std::to_string(r_.below(16)) +
                       R"(","title":"C","checked":true}]},["separator","x)" + std::to_string(r_.below(8)) +
                       R"(",null,null,null,null,null]])");
      default: return with_id(R"("action":"get_autostart","app_id":"com.example.soak")");
    }
  }

  std::string invalid() {
    static const char* const lines[] = {
        "{",
        "[1,2",
        R"({"action":})",
        R"({"action":5})",
        R"({"action":"launch"})",
        R"({"action":"add"})",
        R"({"action":"add","id":"x"})",
        R"({"action":"add","id":"\u0001","title":"t"})",
        R"({"action":"add","id":"","title":"t"})",
        R"({"cmd_id":7,"action":"clear"})",
        R"({"action":"clear","action":"clear"})",
        R"(["c","clear"])",
        R"(["c","clear",null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
        R"({"action":"clear"} x)",
        R"({"action":"set_icon","path":"/nonexistent/icon.png"})",
        R"({"action":"set_icon","path":"/etc/hostname"})",
        R"({"action":"set_icon_data","data":"!!!"})",
        R"({"action":"set_icon_data","data":"aGVsbG8="})",
        R"({"action":"Quit"})",
        R"({"action":"quit\u0000"})",
        R"({"action":"quit "})",
        R"({"action":"set_state"})",
        R"({"action":"set_menu","items":{}})",
        "\xEF\xBB\xBF{\"action\":\"clear\"}",
        R"({"action":"set_enabled","id":"i1","enabled":"yes"})",
        "null",
        "true",
        "\"quit\"",
        "[]",
        "{}",
        "// comment",
    };
    std::string line = lines[r_.below(std::size(lines))];
    if (line.front() == '{' && line.size() > 2 && r_.chance(2)) return "{" + cmd_id() + line.substr(1);
    return line;
  }

  std::string hostile() {
    switch (r_.below(8)) {
      case 0: return with_id(R"("action":"add","id":")" + unicode_text(r_, 129) + R"(","title":"t")");
      case 1: return with_id(R"("action":"rename","id":"i1","title":")" + unicode_text(r_, 300) + "\"");
      case 2: return with_id(R"("action":"set_icon_data","data":")" + a_.forged_base64 + "\"");
      case 3: return with_id(R"("action":")" + unicode_text(r_, 6) + "\"");
      case 4: {
        std::string text = unicode_text(r_, 40);
        for (char& c : text)
          if (c == '"' || c == '\\') c = '_';
        return text;  // not JSON at all
      }
      case 5: return with_id(R"("action":"set_icon","path":")" + unicode_text(r_, 20) + ".png\"");
      case 6:
        return with_id(R"("action":"set_tooltip","title":"x","unknown":{"a":[1,2,{"b":null}]},"more":")" +
                       unicode_text(r_, 30) + "\"");
      default:
        return with_id(R"("action":"set_menu","items":[)" + std::string(200, '[') + std::string(200, ']') +
                       "]");
    }
  }

  std::string huge() {
    switch (r_.below(3)) {
      case 0:
        return with_id(R"("action":"set_tooltip","title":")" + std::string(std::size_t{256} * 1024, 'x') +
                       "\"");
      case 1:
        return with_id(R"("action":"set_icon_data","data":")" + std::string(std::size_t{256} * 1024, 'A') +
                       "\"");
      default:
        return with_id(R"("action":"set_tray_title","title":"t","pad":")" + unicode_text(r_, 60000) + "\"");
    }
  }

  std::string deeply_nested() {
    const std::size_t depth = 1000 + r_.below(100000);
    if (r_.chance(2)) return std::string(depth, '[') + std::string(depth, ']');
    std::string line = R"({"action":"set_menu","items":)";
    for (std::size_t i = 0; i < depth; ++i) line += R"([{"type":"submenu","id":"n","items":)";
    return line;  // unterminated as well as too deep
  }

  Random& r_;
  const Assets& a_;
};

std::size_t resident_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::strtoull(line.c_str() + key.size(), nullptr, 10);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 12;
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    std::fprintf(stderr, "run me under dbus-run-session\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);

  const norvale::test::ScratchFolder scratch("tray-soak");
  const fixtures::Bytes png = fixtures::png_rgba8(2, 2, fixtures::sample_rgba());
  Assets assets{(scratch / "icon.png").string(), (scratch / "icon.ico").string(), fixtures::base64(png), {}};
  std::ofstream(assets.png_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), png.size());
  const fixtures::Bytes ico = fixtures::ico_with_png(png, 2, 2);
  std::ofstream(assets.ico_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(ico.data()), ico.size());
  fixtures::Bytes forged = png;
  for (int i = 16; i < 24; ++i) forged[i] = 0x7f;  // IHDR width and height
  assets.forged_base64 = fixtures::base64(forged);

  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return 2;
  const pid_t child = fork();
  if (child == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    execl(NORVALE_TRAY_PATH, "norvale-tray", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);

  std::atomic<std::size_t> answers{0}, acks{0}, errors{0};
  std::atomic<bool> ready{false}, end_seen{false}, output_closed{false};
  std::thread reader([&] {
    std::string pending;
    char chunk[1 << 16];
    for (;;) {
      const ssize_t n = read(from_child[0], chunk, sizeof chunk);
      if (n <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(n));
      std::size_t start = 0, newline;
      while ((newline = pending.find('\n', start)) != std::string::npos) {
        const std::string_view line(pending.data() + start, newline - start);
        if (line.find(R"("event":"ready")") != std::string_view::npos) ready = true;
        const bool ack = line.rfind(R"({"event":"ack")", 0) == 0;
        const bool error = line.rfind(R"({"event":"error")", 0) == 0;
        if (ack || error) {
          if (line.find(R"("cmd_id":"soak-end")") != std::string_view::npos) {
            end_seen = true;
          } else {
            ++answers;
            ++(ack ? acks : errors);
          }
        }
        start = newline + 1;
      }
      pending.erase(0, start);
    }
    output_closed = true;
  });

  // Peak resident memory of the program, per quarter of the lines written.
  std::array<std::atomic<std::size_t>, 4> quarter_peak{};
  std::atomic<std::size_t> written{0};
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      const std::size_t q = std::min<std::size_t>(3, written * 4 / std::max<std::size_t>(total, 1));
      const std::size_t rss = resident_kib(child, "VmRSS");
      if (rss > quarter_peak[q]) quarter_peak[q] = rss;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  Random random(seed);
  LineMaker maker(random, assets);
  std::size_t deserving = 0;
  std::uint64_t bytes = 0;
  std::string batch;
  bool write_failed = false;
  const auto started = Clock::now();
  for (std::size_t i = 0; i < total && !write_failed; ++i) {
    bool answered = false;
    batch += maker.next(i, answered);
    batch += '\n';
    deserving += answered;
    if (batch.size() >= (1 << 16) || i + 1 == total) {
      bytes += batch.size();
      write_failed = !norvale::write_all(to_child[1], batch);
      batch.clear();
    }
    written = i + 1;
  }
  const std::string end_line = R"({"cmd_id":"soak-end","action":"set_tooltip","title":"end"})"
                               "\n";
  write_failed = write_failed || !norvale::write_all(to_child[1], end_line);

  // The end marker is executed after every earlier command, and the reader
  // answers its own rejections before it reads the marker.
  auto last_progress = Clock::now();
  std::size_t last_answers = 0;
  while (!end_seen && !output_closed && !write_failed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (answers != last_answers) {
      last_answers = answers;
      last_progress = Clock::now();
    } else if (Clock::now() - last_progress > std::chrono::seconds(60)) {
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  sampling = false;
  sampler.join();

  int status = 0;
  const bool still_running = waitpid(child, &status, WNOHANG) == 0;
  const std::size_t hwm = resident_kib(child, "VmHWM");
  close(to_child[1]);  // end of input ends the program with status 0
  if (still_running) waitpid(child, &status, 0);
  reader.join();

  std::printf("lines: %zu (%zu deserve an answer), %.1f MB in %.2f s: %.0f lines/s\n", total, deserving,
              bytes / 1e6, seconds, total / seconds);
  std::printf("answers: %zu (%zu ack, %zu error), ready: %s, end marker: %s\n", answers.load(), acks.load(),
              errors.load(), ready ? "yes" : "no", end_seen ? "yes" : "no");
  std::printf("peak RSS per quarter (KiB): %zu %zu %zu %zu; VmHWM %zu KiB\n", quarter_peak[0].load(),
              quarter_peak[1].load(), quarter_peak[2].load(), quarter_peak[3].load(), hwm);
  std::printf("program: %s, exit status after end of input: %d\n", still_running ? "still running" : "EXITED",
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);

  bool ok = still_running && !write_failed && end_seen && answers == deserving;
  // Memory must stay flat: the last quarter may not exceed the first by more
  // than a quarter plus 16 MiB of allocator slack.
  if (quarter_peak[3] > quarter_peak[0] + quarter_peak[0] / 4 + std::size_t{16} * 1024) ok = false;
  std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
  return ok ? 0 : 1;
}
