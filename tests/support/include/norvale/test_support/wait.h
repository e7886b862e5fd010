// The one way a test waits for something it can observe: asks again and
// again until the answer is yes or the time is up, and says which it was.
#pragma once

#include <chrono>
#include <functional>

namespace norvale::test {

// True as soon as `ready` is; false when it still is not after `timeout`
// (asked once more at the end, so a slow machine gets the last word).
bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout,
                std::chrono::milliseconds interval = std::chrono::milliseconds(10));

}  // namespace norvale::test
