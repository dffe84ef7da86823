// The one Qt application object a test program needs before it paints,
// prints or posts events, made on first use and kept to the program's end.
#pragma once

template <class TApp>
TApp& TestApp(const char* Name) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(Name), nullptr};
  static TApp app(argc, argv);
  return app;
}
