#pragma once
// How a byte string (a host name, a list line) is shown and printed: valid UTF-8 as it is, a
// byte outside a valid sequence as its Latin-1 character (most such names are Latin-1; the C1
// positions have no picture and show U+FFFD), a control byte as "?", as ls shows it, so that
// a name holding a newline stays on one line. The bytes themselves are never changed.
#include <QString>
#include <string_view>

namespace platform {

QString DisplayText(std::string_view bytes);

}  // namespace platform
