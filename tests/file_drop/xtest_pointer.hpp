// The pointer and keyboard of the test display, driven through XTest on a
// connection of their own. Every call returns once the X server has taken
// the input.
#pragma once

namespace tq_test {

class XTestPointer {
 public:
  XTestPointer();   // on $DISPLAY
  ~XTestPointer();  // lets go of a button still held
  XTestPointer(const XTestPointer&) = delete;
  XTestPointer& operator=(const XTestPointer&) = delete;

  bool ok() const { return display_ != nullptr; }
  void move(int x, int y);  // root coordinates, device pixels
  void button(bool down);   // the first button
  void escape();            // a press and release of Escape

 private:
  void* display_;  // Display*
  bool down_ = false;
};

}  // namespace tq_test
