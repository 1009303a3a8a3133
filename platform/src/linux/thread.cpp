/*
 * Runs a body on a named thread with a stack size chosen by the caller and blocks until it
 * returns; pthread set-up failures come back as errors.
 */
#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>

namespace platform {
namespace {

struct Start {
  const std::function<void()>* body;
  std::string name;
};

extern "C" void* thread_main(void* arg) {
  auto* start = static_cast<Start*>(arg);
  ::pthread_setname_np(::pthread_self(), start->name.c_str());
  (*start->body)();
  return nullptr;
}

}  // namespace

Status run_thread_with_stack(const std::string& name, std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  if (int rc = ::pthread_attr_init(&attr); rc != 0) return Error(std::strerror(rc), rc);
  if (int rc = ::pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
    ::pthread_attr_destroy(&attr);
    return Error(std::strerror(rc), rc);
  }
  // Linux refuses thread names longer than 15 bytes plus the terminator, so longer ones are cut.
  // The new thread may point into this stack frame because the join below outlasts it.
  Start start{&body, name.substr(0, 15)};
  pthread_t thread;
  int rc = ::pthread_create(&thread, &attr, &thread_main, &start);
  ::pthread_attr_destroy(&attr);
  if (rc != 0) return Error(std::strerror(rc), rc);
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace platform
