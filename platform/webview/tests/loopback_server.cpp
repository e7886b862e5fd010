/*
 * A small HTTP/1.1 server on loopback addresses for tests. Each address gets an acceptor on a
 * system-chosen port, and all of them are served by one asio io_context on a background thread.
 * Tests register pages by path and read back bodies that pages POST to /result/<name>. Both maps
 * are guarded by one mutex, since the io thread and the test thread use them, and the condition
 * variable wakes wait_result when a result arrives. Each connection answers one request and is
 * then shut down.
 */
#include "loopback_server.h"

#include <asio.hpp>

#include <fstream>
#include <sstream>

namespace norvale::webview::testing {

struct LoopbackServer::Impl {
  asio::io_context io;
  std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> acceptors;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, std::pair<std::string, std::string>> pages;  // path -> {type, body}
  std::map<std::string, std::string> results;

  // Re-arms itself after each accepted connection; any accept error ends the chain for that
  // acceptor.
  void accept(asio::ip::tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](std::error_code error, asio::ip::tcp::socket socket) {
      if (error) return;
      serve(std::make_shared<asio::ip::tcp::socket>(std::move(socket)));
      accept(acceptor);
    });
  }

  void serve(const std::shared_ptr<asio::ip::tcp::socket>& socket) {
    // Socket and buffer are held by shared_ptr captures so they live until the handlers finish.
    auto buffer = std::make_shared<asio::streambuf>();
    asio::async_read_until(
        *socket, *buffer, "\r\n\r\n", [this, socket, buffer](std::error_code error, std::size_t header_size) {
          if (error) return;
          // async_read_until may read past the blank line, so data can already hold part or all of
          // the body; header_size counts up to and including the blank line.
          std::string data(asio::buffers_begin(buffer->data()), asio::buffers_end(buffer->data()));
          std::string head = data.substr(0, header_size);
          std::size_t length = 0;
          std::istringstream lines(head);
          std::string method, target, line;
          lines >> method >> target;
          while (std::getline(lines, line)) {
            std::string lower = line;
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Header names match case-insensitively, and the value after the 15 characters of
            // "content-length:" is parsed; a request without the header has length 0 and an empty
            // body.
            if (lower.rfind("content-length:", 0) == 0) length = std::stoul(line.substr(15));
          }
          std::size_t have = data.size() - header_size;
          auto finish = [this, socket, method, target, head_size = header_size, buffer](std::string body) {
            respond(socket, method, target, std::move(body));
            (void)head_size;
          };
          // Example: with length 10 and 4 body bytes already buffered, the other 6 are read below
          // and appended to the first 4.
          if (have >= length) {
            finish(data.substr(header_size, length));
            return;
          }
          auto rest = std::make_shared<std::string>(length - have, '\0');
          std::string first = data.substr(header_size);
          asio::async_read(*socket, asio::buffer(*rest),
                           [finish, rest, first](std::error_code error, std::size_t) {
                             if (!error) finish(first + *rest);
                           });
        });
  }

  void respond(const std::shared_ptr<asio::ip::tcp::socket>& socket, const std::string& method,
               std::string target, std::string body) {
    auto query = target.find('?');
    // Query strings are dropped, so /page?x=1 is looked up as /page.
    if (query != std::string::npos) target.resize(query);
    std::string status = "200 OK", type = "text/plain", content;
    if (method == "POST" && target.rfind("/result/", 0) == 0) {
      std::lock_guard lock(mutex);
      // The name is the path after the 8 characters of "/result/"; a repeated post replaces the
      // earlier body, and other methods on this path fall through to page lookup.
      results[target.substr(8)] = std::move(body);
      changed.notify_all();
      content = "ok";
    } else {
      std::lock_guard lock(mutex);
      auto it = pages.find(target);
      if (it == pages.end()) {
        status = "404 Not Found";
        content = "not found";
      } else {
        type = it->second.first;
        content = it->second.second;
      }
    }
    // The response is held by shared_ptr until the write completes; Connection: close matches the
    // shutdown that follows.
    auto response =
        std::make_shared<std::string>("HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                                      "; charset=utf-8\r\nContent-Length: " + std::to_string(content.size()) +
                                      "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + content);
    asio::async_write(*socket, asio::buffer(*response), [socket, response](std::error_code, std::size_t) {
      std::error_code ignored;
      // Write and shutdown errors are ignored; the socket closes once the last handler holding it
      // is gone.
      socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    });
  }
};

LoopbackServer::LoopbackServer(const std::vector<std::string>& addresses)
    : impl_(std::make_unique<Impl>()), addresses_(addresses) {
  for (const auto& address : addresses) {
    auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(
        impl_->io, asio::ip::tcp::endpoint(asio::ip::make_address(address), 0));
    ports_.push_back(acceptor->local_endpoint().port());
    impl_->accept(*acceptor);
    impl_->acceptors.push_back(std::move(acceptor));
  }
  // The io thread starts only after every acceptor is armed and ports_ is filled, so origin reads
  // addresses_ and ports_ without a lock.
  thread_ = std::thread([this] { impl_->io.run(); });
}

LoopbackServer::~LoopbackServer() {
  // stop makes run return even with accepts pending, and join waits for the thread before impl_ is
  // destroyed.
  impl_->io.stop();
  thread_.join();
}

std::string LoopbackServer::origin(std::size_t index) const {
  return "http://" + addresses_.at(index) + ":" + std::to_string(ports_.at(index));
}

void LoopbackServer::add_page(std::string path, std::string body, std::string content_type) {
  std::lock_guard lock(impl_->mutex);
  impl_->pages[std::move(path)] = {std::move(content_type), std::move(body)};
}

std::optional<std::string> LoopbackServer::wait_result(const std::string& name,
                                                       std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  // The predicate is checked under the lock before waiting and on each wake, so a result posted
  // before the call is found at once; nullopt means the timeout passed first.
  if (!impl_->changed.wait_for(lock, timeout, [&] { return impl_->results.count(name) > 0; })) {
    return std::nullopt;
  }
  return impl_->results[name];
}

std::map<std::string, std::string> LoopbackServer::results() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->results;
}

std::string fill_placeholders(std::string text, const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    std::string marker = "{{" + key + "}}";
    // Searching resumes after the inserted value, so a value holding its own marker is not
    // replaced again; "a{{n}}b{{n}}" with n=7 gives "a7b7".
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
      text.replace(at, marker.size(), value);
    }
  }
  return text;
}

}  // namespace norvale::webview::testing
