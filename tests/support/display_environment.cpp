/*
 * Starts a private X session before the program's tests and drops it after them; a failed start
 * leaves the session null and its reason in why_, which tests read through ok() and why().
 */
#include "display_environment.hpp"

#include <cstdlib>

#include "xsession.hpp"

namespace tq_test {

// Defined here, where XSession is complete, because unique_ptr's deleter needs the full type.
DisplayEnvironment::DisplayEnvironment() = default;
DisplayEnvironment::~DisplayEnvironment() = default;

void DisplayEnvironment::SetUp() {
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  why_.clear();
  session_ = XSession::start(&why_);
}

void DisplayEnvironment::TearDown() { session_.reset(); }

const DisplayEnvironment& add_display_environment() {
  // GoogleTest owns the environment once it is added.
  static DisplayEnvironment* const environment = [] {
    auto* e = new DisplayEnvironment;
    ::testing::AddGlobalTestEnvironment(e);
    return e;
  }();
  return *environment;
}

}  // namespace tq_test
