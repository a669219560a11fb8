// Basic authentication and the stored credentials. Stand-ins until it exists.
#pragma once

namespace norvo {

void forget_all_credentials();

} // namespace norvo
