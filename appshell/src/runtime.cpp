#include "appshell/runtime.hpp"

namespace appshell {

Runtime::Runtime(std::size_t task_workers, std::size_t max_blocking, std::size_t max_long_running)
    : max_blocking_(max_blocking ? max_blocking : 1), max_long_running_(max_long_running ? max_long_running : 1) {
  if (task_workers == 0) task_workers = 1;
  task_threads_.reserve(task_workers);
  for (std::size_t i = 0; i < task_workers; ++i) task_threads_.emplace_back([this] { task_worker(); });
}

Runtime::~Runtime() { shutdown(); }

bool Runtime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
  }
  task_cv_.notify_one();
  return true;
}

bool Runtime::spawn_long_running(std::function<void()> task) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    // Ended threads are joined now (outside the lock), so the list holds
    // only what runs.
    std::erase_if(long_running_, [&](LongRunning& l) {
      if (!l.ended->load(std::memory_order_acquire)) return false;
      finished.push_back(std::move(l.thread));
      return true;
    });
    if (long_running_.size() < max_long_running_) {
      auto ended = std::make_shared<std::atomic<bool>>(false);
      long_running_.push_back(LongRunning{std::thread([task = std::move(task), ended]() mutable {
                                            try {
                                              task();
                                            } catch (...) {
                                              // A task's failure ends its thread only.
                                            }
                                            task = nullptr;  // what it holds goes before the flag says so
                                            ended->store(true, std::memory_order_release);
                                          }),
                                          ended});
      task = nullptr;
    }
  }
  for (auto& t : finished) t.join();
  return task == nullptr;
}

void Runtime::submit_blocking(std::function<void()> job) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    // Run it here rather than lose it: its promise must be kept.
    lock.unlock();
    job();
    return;
  }
  blocking_.push_back(std::move(job));
  // A new thread when none is idle, up to the cap; otherwise the job waits.
  if (blocking_.size() > idle_blocking_ && blocking_threads_.size() < max_blocking_) {
    blocking_threads_.emplace_back([this] { blocking_worker(); });
  } else {
    blocking_cv_.notify_one();
  }
}

void Runtime::task_worker() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      task_cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping and drained
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A task's failure must not take the worker down.
    }
  }
}

void Runtime::blocking_worker() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_blocking_;
      blocking_cv_.wait(lock, [this] { return stopping_ || !blocking_.empty(); });
      --idle_blocking_;
      if (blocking_.empty()) return;
      job = std::move(blocking_.front());
      blocking_.pop_front();
    }
    job();  // exceptions are caught inside (they reach the future)
  }
}

void Runtime::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && task_threads_.empty() && blocking_threads_.empty() && long_running_.empty()) return;
    stopping_ = true;
  }
  task_cv_.notify_all();
  blocking_cv_.notify_all();
  // Blocking and long-running threads are only added under the lock while
  // not stopping, so the lists are final now. A long-running task that
  // releases the application last ends it on its own thread, which is left
  // to end by itself.
  for (auto& t : task_threads_)
    if (t.joinable()) t.join();
  for (auto& t : blocking_threads_)
    if (t.joinable()) t.join();
  for (auto& l : long_running_) {
    if (!l.thread.joinable()) continue;
    if (l.thread.get_id() == std::this_thread::get_id()) {
      l.thread.detach();
    } else {
      l.thread.join();
    }
  }
  std::lock_guard lock(mutex_);
  task_threads_.clear();
  blocking_threads_.clear();
  long_running_.clear();
}

}  // namespace appshell
