// The asynchronous runtime of an application: a fixed pool of task workers,
// a growable pool for blocking jobs, and threads of their own for tasks that
// wait a long time.
//
// A task may wait for a blocking job (future.get()); blocking jobs never wait
// for tasks, so the two pools cannot deadlock each other. A task that may
// wait for minutes (a download) goes to spawn_long_running instead of spawn:
// it then holds no task worker, and a few of them cannot starve every other
// task. There is no cancellation: work that must not outlive its caller
// guards itself.
//
// Thread safety: every member may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace appshell {

class Runtime {
 public:
  explicit Runtime(std::size_t task_workers = 4, std::size_t max_blocking = 32, std::size_t max_long_running = 64);
  ~Runtime();  // finishes queued work, then joins every thread
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs `task` on the task pool. Returns false once the runtime is shutting down.
  bool spawn(std::function<void()> task);

  // Runs `task` on a thread of its own. Returns false once the runtime is
  // shutting down, or while `max_long_running` such tasks run (a caller
  // answers that as it answers a runtime that is ending).
  bool spawn_long_running(std::function<void()> task);

  // Runs `job` on the blocking pool and gives its result.
  template <typename F>
  auto spawn_blocking(F&& job) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    submit_blocking([promise, job = std::forward<F>(job)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          job();
          promise->set_value();
        } else {
          promise->set_value(job());
        }
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return future;
  }

  // Stops taking work, lets queued work finish and joins the threads.
  void shutdown();

 private:
  void submit_blocking(std::function<void()> job);
  void task_worker();
  void blocking_worker();

  std::mutex mutex_;
  std::condition_variable task_cv_;
  std::condition_variable blocking_cv_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> blocking_;
  std::vector<std::thread> task_threads_;
  std::vector<std::thread> blocking_threads_;
  std::size_t idle_blocking_ = 0;
  std::size_t max_blocking_;
  // Long-running threads with their end flags; ended ones are joined when the
  // next one starts, the rest at shutdown.
  struct LongRunning {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  std::vector<LongRunning> long_running_;
  std::size_t max_long_running_;
  bool stopping_ = false;
};

}  // namespace appshell
