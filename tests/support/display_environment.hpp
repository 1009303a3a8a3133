// Test support: one private X display (Xvfb with a window manager) for a
// whole test program, as a GoogleTest environment. The toolkit keeps its
// first display connection for the life of the process, so every test of
// the program shares the one display.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace tq_test {

class XSession;

class DisplayEnvironment : public ::testing::Environment {
 public:
  DisplayEnvironment();
  ~DisplayEnvironment() override;
  // Sets the software-rendering switches WebKitGTK needs under Xvfb (unless
  // already set) and starts the display.
  void SetUp() override;
  void TearDown() override;

  // Whether the display is up; when not, why.
  bool ok() const { return session_ != nullptr; }
  const std::string& why() const { return why_; }

 private:
  std::unique_ptr<XSession> session_;
  std::string why_;
};

// Registers the environment with GoogleTest (once; later calls return the
// same one). Call it while the program starts, from a namespace-scope
// initialiser of the test file.
const DisplayEnvironment& add_display_environment();

}  // namespace tq_test
