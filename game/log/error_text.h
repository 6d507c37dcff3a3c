// The text of an error number, as strerror gives it, but safe on every thread: the reader
// thread, the writer thread and the frame thread all name errors, and strerror may share one
// buffer between them.
#pragma once

#include <string>

// "No space left on device"; "Unknown error 9999" for a number with no text.
std::string error_text(int err);
