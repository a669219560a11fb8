// Connection states and result codes, and their texts. Stand-ins until the state table exists.
#pragma once

namespace norvo {

struct terminal;

constexpr int state_ok = -2000000000;
constexpr int state_done = -3;
constexpr int state_internal_error = -2000000002;
constexpr int state_unknown_error = -2000000800;

// -errno; errno 0 or below, and values among the program's own codes, give state_unknown_error.
int state_from_errno(int error);
// The text of a state code (for system errors the system's text), owned by the table.
const char *state_text(int state, terminal *term);
void free_error_texts();

} // namespace norvo
