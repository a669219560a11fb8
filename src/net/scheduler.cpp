// Stand-in until the scheduler exists: there are no connections to stop.
#include "net/scheduler.h"

namespace norvo {

int stop_background_connections() { return 0; }

} // namespace norvo

// ---- Stand-ins until the scheduler exists. ----
namespace norvo {

void stop_all_connections() {}

} // namespace norvo
