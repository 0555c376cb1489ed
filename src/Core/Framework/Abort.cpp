/*
 * Ends the process with a message on standard error. AbortOnFailedCall formats the failed call and
 * its error code into fixed arrays on the stack and passes the text to AbortWith, which writes it
 * and aborts, so neither function returns.
 */
#include "Core/Framework/Abort.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Qorva {

void AbortWith(char const* text)
{
    size_t const length = std::strlen(text);
    size_t written = 0;
    // write may take only part of the text, so the rest is offered again until it is all out or a
    // call fails.
    while (written < length) {
        ssize_t const now = ::write(STDERR_FILENO, text + written, length - written);
        if (now <= 0)
            break;
        written += static_cast<size_t>(now);
    }
    (void)!::write(STDERR_FILENO, "\n", 1);
    std::abort();
}

void AbortOnFailedCall(char const* where, char const* call, int code)
{
    char const* name = strerrorname_np(code);
    char number[16];
    // An unknown code has no symbolic name, so its number is shown instead.
    if (name == nullptr) {
        std::snprintf(number, sizeof number, "error %d", code);
        name = number;
    }
    char const* description = strerrordesc_np(code);
    char text[256];
    // snprintf cuts longer text to 255 characters and still ends it with a zero, which the strlen
    // in AbortWith needs.
    std::snprintf(text, sizeof text, "%s: %s failed with %s (%s)", where, call, name,
                  description != nullptr ? description : "unknown error");
    AbortWith(text);
}

} // namespace Qorva
