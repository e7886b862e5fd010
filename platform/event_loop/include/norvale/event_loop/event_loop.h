// The main thread's event loop, with proxies that post user events to it from
// other threads.
//
// The loop owns the main thread from `run` on and never returns: it ends the
// process when the handler asks it to exit. Each proxy posts into one unbounded
// first-in-first-out queue; posting never blocks and wakes the loop.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "norvale/common/result.h"
#include "norvale/event_loop/activation_policy.h"

namespace norvale::event_loop {

// What the loop does once the handler returns. Exit is final: once asked for,
// a later `set_wait` does not take it back.
class ControlFlow {
 public:
  void set_wait() {}
  void set_exit(int code) {
    if (!exit_) exit_code_ = code;
    exit_ = true;
  }
  bool exiting() const { return exit_; }
  int exit_code() const { return exit_code_; }

 private:
  bool exit_ = false;
  int exit_code_ = 0;
};

// The loop's own notification, delivered once before any user event.
struct LoopStarted {};

template <typename T>
using LoopEvent = std::variant<LoopStarted, T>;

namespace detail {

// The GLib side, kept out of this header. The thread that makes the loop is
// the main thread (main_thread.h): the one that runs it.
class LoopCore {
 public:
  LoopCore();
  ~LoopCore();
  LoopCore(const LoopCore&) = delete;
  LoopCore& operator=(const LoopCore&) = delete;

  // Any thread: a user event is waiting.
  void wake();
  // Main thread. `drain` takes one batch of user events and answers whether the
  // loop should stop; `on_start` runs once when the loop starts.
  [[noreturn]] void run(const std::function<void()>& on_start, const std::function<bool()>& drain,
                        const std::function<int()>& exit_code);
  void add_exit_hook(std::function<void()> hook);

 private:
  struct Impl;
  // Shared with the batches posted to the main thread.
  std::shared_ptr<Impl> impl_;
};

template <typename T>
struct SharedQueue {
  std::shared_ptr<LoopCore> core;
  std::mutex mutex;
  std::deque<T> events;
  bool closed = false;

  Status post(T event) {
    bool was_empty;
    {
      std::lock_guard lock(mutex);
      if (closed) return Error{"the event loop no longer accepts events"};
      was_empty = events.empty();
      events.push_back(std::move(event));
    }
    if (was_empty) core->wake();
    return {};
  }

  std::deque<T> take_all() {
    std::deque<T> batch;
    std::lock_guard lock(mutex);
    batch.swap(events);
    return batch;
  }

  // Takes what is waiting; when nothing is, stops taking events, so that no
  // event is accepted that would never be handled.
  std::deque<T> take_all_or_close() {
    std::deque<T> batch;
    std::lock_guard lock(mutex);
    batch.swap(events);
    if (batch.empty()) closed = true;
    return batch;
  }
};

}  // namespace detail

// Posts user events to the loop from any thread.
template <typename T>
class EventLoopProxy {
 public:
  // Fails only once the loop has stopped taking events.
  Status send_event(T event) { return queue_->post(std::move(event)); }

 private:
  template <typename>
  friend class EventLoop;
  explicit EventLoopProxy(std::shared_ptr<detail::SharedQueue<T>> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<detail::SharedQueue<T>> queue_;
};

template <typename T>
class EventLoop {
 public:
  using Handler = std::function<void(LoopEvent<T>, ControlFlow&)>;

  EventLoop() : queue_(std::make_shared<detail::SharedQueue<T>>()) {
    queue_->core = std::make_shared<detail::LoopCore>();
  }

  EventLoopProxy<T> create_proxy() { return EventLoopProxy<T>(queue_); }

  // Accepted and ignored (activation_policy.h); so is the dock icon's visibility.
  void set_activation_policy(ActivationPolicy) {}
  void set_dock_visibility(bool) {}

  // Runs on the main thread just before the process exits, in the order added
  // (flushing a bus connection, for instance).
  void add_exit_hook(std::function<void()> hook) { queue_->core->add_exit_hook(std::move(hook)); }

  // Runs the loop on the main thread. When the handler asks to exit, the events
  // already queued are still handled, until the queue is first found empty;
  // then the exit hooks run and the process exits with the code asked for.
  [[noreturn]] void run(Handler handler) {
    auto queue = queue_;
    auto flow = std::make_shared<ControlFlow>();
    auto on_start = [handler, flow] { handler(LoopStarted{}, *flow); };
    // One batch per pass of the GLib loop, so bus traffic is served between
    // batches; once exiting, batches follow each other until the queue is empty.
    auto drain = [handler, flow, queue] {
      while (true) {
        auto batch = flow->exiting() ? queue->take_all_or_close() : queue->take_all();
        if (batch.empty()) break;
        for (auto& event : batch) {
          handler(LoopEvent<T>(std::in_place_index<1>, std::move(event)), *flow);
        }
        if (!flow->exiting()) break;
      }
      return flow->exiting();
    };
    auto exit_code = [flow] { return flow->exit_code(); };
    queue_->core->run(on_start, drain, exit_code);
  }

 private:
  std::shared_ptr<detail::SharedQueue<T>> queue_;
};

}  // namespace norvale::event_loop
