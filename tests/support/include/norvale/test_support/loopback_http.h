// One HTTP/1.1 request to a server on 127.0.0.1, for talking to the stand-in
// core from tests and benchmarks.
#pragma once

#include <string>

namespace norvale::test {

// Returns the response body, or "" when the server cannot be reached.
std::string loopback_http(int port, const std::string& method, const std::string& path,
                          const std::string& body = "");

}  // namespace norvale::test
