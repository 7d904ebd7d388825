#include "platform/core/DisplayText.h"

namespace platform {

QString DisplayText(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            out += (c < 0x20 || c == 0x7F) ? QChar(u'?') : QChar(char16_t(c));
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t cp = 0, least = 0;
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; least = 0x80; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; least = 0x800; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; least = 0x10000; }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok && (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out += QString::fromUcs4(&cp, 1);
            i += len;
        } else {
            out += QChar(c < 0xA0 ? char16_t(0xFFFD) : char16_t(c));
            ++i;
        }
    }
    return out;
}

}  // namespace platform
