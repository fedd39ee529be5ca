// A library that is not an app module: it exports no entry.
extern "C" __attribute__((visibility("default"))) int velmor_something_else() { return 1; }
