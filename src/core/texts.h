// User-interface texts. Stand-in until the text tables exist: a text id is its English text.
#pragma once

namespace norvo {

struct terminal;

using text_id = const char *;

inline constexpr text_id text_select_syscall = "Select syscall";

const char *translate_text(text_id text, terminal *term);

} // namespace norvo

// ---- Stand-in for the languages module, used by the connection states: the system's description of
// an error number as a new heap text ("Unknown error" when it has none).
namespace norvo {
char *system_error_text(int error);
} // namespace norvo
