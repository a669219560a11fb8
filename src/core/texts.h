// User-interface texts. Stand-in until the text tables exist: a text id is its English text.
#pragma once

namespace norvo {

struct terminal;

using text_id = const char *;

inline constexpr text_id text_select_syscall = "Select syscall";

const char *translate_text(text_id text, terminal *term);

} // namespace norvo
