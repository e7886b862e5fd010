// The asynchronous task runtime: C++20 coroutines on Asio thread pools.
//
// Tasks (`Task<T>`, an Asio awaitable) run on a small pool of workers. Work that
// waits (a modal panel, a slow system call) goes to the separate blocking pool
// with `co_await spawn_blocking(...)`; the awaiting task gives its worker back
// until the job is done. `co_await on_main(...)` does the same for work that
// must run on the main thread.
//
// GCC 12 destroys a temporary with a non-trivial destructor twice when it is
// an argument inside a co_await expression. Hand jobs over as named values,
//   auto job = [text = std::move(text)] { return write(text); };
//   auto written = co_await spawn_blocking(std::move(job));
// or as lambdas that capture only references and plain values.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

#include "norvale/event_loop/main_thread.h"

namespace norvale::webview {

template <typename T = void>
using Task = asio::awaitable<T>;

class TaskRuntime {
 public:
  TaskRuntime(std::size_t workers, std::size_t blocking_threads);
  ~TaskRuntime();  // finishes queued work, then joins both pools
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  asio::thread_pool::executor_type workers() { return workers_.get_executor(); }
  asio::thread_pool::executor_type blocking() { return blocking_.get_executor(); }

  // Starts `task` on a worker and forgets it.
  void spawn(Task<void> task) { asio::co_spawn(workers(), std::move(task), asio::detached); }

  // Runs `job` on the blocking pool; the awaiting task resumes on its own
  // executor when the job is done and holds no worker meanwhile.
  template <typename F>
  Task<std::invoke_result_t<F&>> spawn_blocking(F job) {
    return asio::co_spawn(blocking(), run_job(std::move(job)), asio::use_awaitable);
  }

 private:
  template <typename F>
  static Task<std::invoke_result_t<F&>> run_job(F job) {
    co_return job();
  }

  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

// The process-wide runtime, started on first use and never stopped.
TaskRuntime& task_runtime();

inline void spawn(Task<void> task) { task_runtime().spawn(std::move(task)); }

template <typename F>
auto spawn_blocking(F job) -> Task<std::invoke_result_t<F&>> {
  return task_runtime().spawn_blocking(std::move(job));
}

// Runs `fn` on the main thread; the awaiting task holds no worker meanwhile.
template <typename F>
auto on_main(F fn) -> Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  using Signature = std::conditional_t<std::is_void_v<R>, void(), void(R)>;
  return asio::async_initiate<const asio::use_awaitable_t<>&, Signature>(
      [fn = std::move(fn)](auto handler) mutable {
        auto executor = asio::get_associated_executor(handler);
        event_loop::post_to_main([fn = std::move(fn), handler = std::move(handler), executor]() mutable {
          if constexpr (std::is_void_v<R>) {
            fn();
            asio::post(executor, std::move(handler));
          } else {
            asio::post(executor, [handler = std::move(handler), result = fn()]() mutable {
              std::move(handler)(std::move(result));
            });
          }
        });
      },
      asio::use_awaitable);
}

}  // namespace norvale::webview
