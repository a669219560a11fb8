// Stand-ins until downloads exist.
#include "view/downloads.h"

namespace norvo {

void cancel_all_downloads() {}

} // namespace norvo
