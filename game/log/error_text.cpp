#include "log/error_text.h"

#include <cstring>

std::string error_text(int err) {
    // The GNU strerror_r: it returns the text, either a constant one or written into buf
    // (long enough for "Unknown error -2147483648").
    char buf[64];
    return strerror_r(err, buf, sizeof buf);
}
