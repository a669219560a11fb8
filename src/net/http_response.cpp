// Stand-in until HTTP responses exist: no head has any field.
#include "net/http_response.h"

namespace norvo {

char *header_field_value(const char *, const char *, char **end) {
    if (end) *end = nullptr;
    return nullptr;
}

} // namespace norvo
