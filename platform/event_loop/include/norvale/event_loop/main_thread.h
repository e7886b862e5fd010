// The main thread: the one thread that runs the loop of GLib's default main
// context and so owns every window, webview, menu and status item.
//
// The program names it once, before its loop starts (the event loop and the
// webview application do). Being the main thread does not depend on whether
// a pass of the loop runs at that moment, so work asked for there, before the
// loop starts or between its passes, runs in place instead of waiting for a
// loop that only this thread could run.
//
// Any thread may hand work to it. `post_to_main` queues and returns at once;
// `run_on_main` waits for the result, and runs the work in place on the main
// thread itself.
#pragma once

#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace norvale::event_loop {

// A move-only piece of work for the main thread.
class MainThreadWork {
 public:
  MainThreadWork() = default;
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, MainThreadWork>>>
  MainThreadWork(F&& fn) : holder_(std::make_unique<Holder<std::decay_t<F>>>(std::forward<F>(fn))) {}

  explicit operator bool() const { return holder_ != nullptr; }
  void operator()() { holder_->call(); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <typename F>
  struct Holder final : Base {
    explicit Holder(F&& f) : fn(std::move(f)) {}
    explicit Holder(const F& f) : fn(f) {}
    void call() override { fn(); }
    F fn;
  };
  std::unique_ptr<Base> holder_;
};

// Names the calling thread the main thread.
void mark_main_thread();

// True on the thread last named by `mark_main_thread`.
bool is_main_thread();

// Queues `work` for the main loop; callable from any thread, the main thread
// included (the work then runs on a later pass of the loop).
void post_to_main(MainThreadWork work);

// Runs `fn` on the main thread and returns its result: in place when called
// there, else queued while the caller waits.
template <typename F>
auto run_on_main(F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (is_main_thread()) return fn();
  std::promise<R> promise;
  auto answer = promise.get_future();
  post_to_main([&fn, &promise] {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise.set_value();
    } else {
      promise.set_value(fn());
    }
  });
  return answer.get();
}

}  // namespace norvale::event_loop
