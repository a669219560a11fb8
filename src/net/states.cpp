// Stand-ins until the state table exists: the codes the start-up and the configuration files report.
#include "net/states.h"

#include <cstring>

namespace norvo {

int state_from_errno(int error) {
    if (error <= 0 || (error >= 2000000000 && error <= 2000000900)) return state_unknown_error;
    return -error;
}

const char *state_text(int state, terminal *) {
    if (state == state_ok) return "OK";
    if (state == state_internal_error) return "Internal error";
    if (state < 0 && state > -2000000000) {
        const char *text = std::strerror(-state);
        if (text && *text) return text;
    }
    return "Unknown error";
}

void free_error_texts() {}

} // namespace norvo
