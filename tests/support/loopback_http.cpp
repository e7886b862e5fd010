#include "norvale/test_support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace norvale::test {

std::string loopback_http(int port, const std::string& method, const std::string& path,
                          const std::string& body) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = method + " " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!write(fd, request.data(), request.size());
    // Everything the server sends is gathered until end-of-file or a read error; the body is
    // returned as received.
    char chunk[65536];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) response.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  // The body starts after the first blank line: "HTTP/1.1 200 OK\r\n\r\nhi" gives "hi".
  const auto body_start = response.find("\r\n\r\n");
  return body_start == std::string::npos ? std::string() : response.substr(body_start + 4);
}

}  // namespace norvale::test
