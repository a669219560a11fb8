// Option tables. Stand-in until the option tables exist: the one option the glue asks about.
#pragma once

namespace norvo {

// -anonymous: no programs, no new windows, no files outside the configuration.
extern int anonymous_mode;

} // namespace norvo
