// Downloads to files. Stand-ins until downloads exist.
#pragma once

namespace norvo {

void cancel_all_downloads();

} // namespace norvo
