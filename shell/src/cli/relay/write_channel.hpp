// Input for the agent: the jobs that the stdin pump and the reply poller hand
// to the one writer of the pseudo-terminal. Unbounded and first in, first
// out. Sending fails once the receiver is gone; receiving ends once every
// sender is gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace relay {

// One unit of input: `chunks` written in order, `delay` slept between two
// consecutive chunks (never before the first or after the last).
struct WriteJob {
  std::vector<std::string> chunks;
  std::chrono::milliseconds delay{0};
};

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<WriteJob> jobs;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

class JobSender {
 public:
  explicit JobSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  JobSender(const JobSender& other) : JobSender(other.state_) {}
  JobSender(JobSender&& other) noexcept = default;
  JobSender& operator=(const JobSender&) = delete;
  JobSender& operator=(JobSender&&) = delete;
  ~JobSender() { drop(); }

  // False when the receiver is gone (the job is discarded).
  bool send(WriteJob job) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->jobs.push_back(std::move(job));
    }
    state_->ready.notify_one();
    return true;
  }

  // Lets go of this sender early (the destructor does it otherwise).
  void drop() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->ready.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

class JobReceiver {
 public:
  explicit JobReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
  JobReceiver(JobReceiver&&) noexcept = default;
  JobReceiver& operator=(JobReceiver&&) = delete;
  JobReceiver(const JobReceiver&) = delete;
  JobReceiver& operator=(const JobReceiver&) = delete;
  ~JobReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->jobs.clear();
  }

  // The next job; nullopt once the queue is empty and every sender is gone.
  std::optional<WriteJob> receive() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->jobs.empty() || state_->senders == 0; });
    if (state_->jobs.empty()) return std::nullopt;
    WriteJob job = std::move(state_->jobs.front());
    state_->jobs.pop_front();
    return job;
  }

  // Like receive(), but gives up after `limit`; `timed_out` tells the two
  // empty results apart.
  std::optional<WriteJob> receive_for(std::chrono::milliseconds limit, bool& timed_out) {
    std::unique_lock lock(state_->mutex);
    timed_out = !state_->ready.wait_for(lock, limit, [&] { return !state_->jobs.empty() || state_->senders == 0; });
    if (timed_out || state_->jobs.empty()) return std::nullopt;
    WriteJob job = std::move(state_->jobs.front());
    state_->jobs.pop_front();
    return job;
  }

 private:
  std::shared_ptr<detail::ChannelState> state_;
};

inline std::pair<JobSender, JobReceiver> make_write_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {JobSender(state), JobReceiver(state)};
}

}  // namespace relay
