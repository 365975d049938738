#pragma once
// The application object: runs the viewing dialog modally; the program ends
// when it closes.

class ViewerApp {
 public:
  // Builds the viewing dialog, runs it and destroys it; always false, so
  // that no message loop of its own follows.
  bool InitInstance();
};
