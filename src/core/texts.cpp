// Stand-in until the text tables exist.
#include "core/texts.h"

namespace norvo {

const char *translate_text(text_id text, terminal *) {
    return text;
}

} // namespace norvo
