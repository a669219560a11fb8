// The console input side. So far only the restore step that fatal and internal errors run.
#pragma once

namespace norvo {

void restore_console_for_exit();

} // namespace norvo
