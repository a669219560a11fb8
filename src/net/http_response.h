// HTTP response heads and bodies. Stand-in until they exist: the field lookup that the scheduler uses.
#pragma once

namespace norvo {

// The value of the head's field (name compared ignoring case), or null; end receives its end.
char *header_field_value(const char *head, const char *field, char **end);

} // namespace norvo
