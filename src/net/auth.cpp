// Stand-ins until authentication exists.
#include "net/auth.h"

namespace norvo {

void forget_all_credentials() {}

} // namespace norvo
