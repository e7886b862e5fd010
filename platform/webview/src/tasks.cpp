#include "norvale/webview/tasks.h"

#include <algorithm>
#include <thread>

namespace norvale::webview {

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking_threads)
    : workers_(std::max<std::size_t>(1, workers)), blocking_(std::max<std::size_t>(1, blocking_threads)) {}

TaskRuntime::~TaskRuntime() {
  workers_.join();
  blocking_.join();
}

TaskRuntime& task_runtime() {
  // Never destroyed: the process ends with _exit while tasks may still wait.
  static TaskRuntime* runtime = new TaskRuntime(std::max(2u, std::thread::hardware_concurrency()), 8);
  return *runtime;
}

}  // namespace norvale::webview
