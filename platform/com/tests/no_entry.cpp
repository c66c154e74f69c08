// A library that loads but is no plug-in.
extern "C" __attribute__((visibility("default"))) int CorvaneNotAPlugin() { return 1; }
