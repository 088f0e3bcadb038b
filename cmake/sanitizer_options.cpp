// The options of a sanitized build (VELKOR_SANITIZERS), built into each of its programs so that
// they hold however one is started, by the end-to-end harness's environment made from scratch
// too; ASAN_OPTIONS and UBSAN_OPTIONS still add to them. GTK, WebKit and the libraries under
// them keep memory to the end on purpose, so leaks are not looked for: the build is there for
// memory used after it is freed or out of its bounds, and for undefined behaviour.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }
