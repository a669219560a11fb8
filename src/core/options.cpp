// Stand-in until the option tables exist.
#include "core/options.h"

namespace norvo {

int anonymous_mode = 0;

} // namespace norvo
