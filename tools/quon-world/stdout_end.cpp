/*
 * Keeps the first error met on stdout, noted early or found while closing, and turns it into the
 * exit status.
 */
#include "stdout_end.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log/error_text.h"

namespace {

int noted_error = 0;

}  // namespace

void note_stdout_error(int err) {
    if (noted_error == 0) noted_error = err;
}

int end_stdout(int status) {
    int err = noted_error;
    if (std::fflush(stdout) != 0 && err == 0) err = errno;
    // The stream's error flag carries no errno, so EIO stands in.
    if (std::ferror(stdout) && err == 0) err = EIO;
    if (std::fclose(stdout) != 0 && err == 0) err = errno;
    if (err == 0) return status;
    std::fprintf(stderr, "quon-world: write error: %s\n", error_text(err).c_str());
    return status == 0 ? 1 : status;
}
