#include "platform/core/DisplayText.h"

#include <cstdio>

namespace platform {

namespace {

// What a code point is shown as in its place: a C0 control or DEL as its picture (U+2400 to
// U+2421: ESC as U+241B), a C1 control or one that reorders or breaks the text as "?"; 0 for
// the code point itself.
char16_t Shown(char32_t cp) {
    if (cp < 0x20) return static_cast<char16_t>(0x2400 + cp);
    if (cp == 0x7F) return 0x2421;
    if (IsControlCode(cp) || cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x2028 && cp <= 0x202E) ||
        (cp >= 0x2066 && cp <= 0x2069))
        return u'?';
    return 0;
}

// The length of the valid UTF-8 sequence at s[i] (at least 2 bytes) and its code point, or 0.
size_t Utf8At(const unsigned char* s, size_t n, size_t i, char32_t& cp) {
    const unsigned char c = s[i];
    size_t len = 0;
    char32_t least = 0;
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; least = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; least = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; least = 0x10000; }
    if (len == 0 || i + len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

QString Display(std::string_view bytes, std::vector<size_t>* ends, bool messageLines) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    if (ends) {
        ends->clear();
        ends->reserve(bytes.size());
    }
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    auto unit = [&](QChar c, size_t end) {
        out += c;
        if (ends) ends->push_back(end);
    };
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            if (messageLines && c == '\r' && i + 1 < n && s[i + 1] == '\n') {
                unit(QChar(u'\n'), i + 2);
                i += 2;
                continue;
            }
            const char16_t shown = Shown(c);
            unit(QChar(shown ? shown : char16_t(c)), i + 1);
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (const size_t len = Utf8At(s, n, i, cp)) {
            if (const char16_t shown = Shown(cp)) {
                unit(QChar(shown), i + len);
            } else if (cp >= 0x10000) {
                const QString pair = QString::fromUcs4(&cp, 1);
                unit(pair[0], i);
                unit(pair[1], i + len);
            } else {
                unit(QChar(char16_t(cp)), i + len);
            }
            i += len;
        } else {
            unit(QChar(c < 0xA0 ? char16_t(0xFFFD) : char16_t(c)), i + 1);
            ++i;
        }
    }
    return out;
}

}  // namespace

bool IsControlCode(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

std::string TerminalText(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // Each byte: part of a control (a C0 or DEL byte, a C1 byte outside a valid sequence, the
    // two bytes of U+0080 .. U+009F) or not.
    std::vector<bool> control(n, false);
    bool any = false;
    for (size_t i = 0; i < n;) {
        char32_t cp = s[i];
        size_t len = s[i] < 0x80 ? 1 : Utf8At(s, n, i, cp);
        if (len == 0) {  // a stray byte: its own value decides
            cp = s[i];
            len = 1;
        }
        if (IsControlCode(cp)) {
            for (size_t k = i; k < i + len; ++k) control[k] = true;
            any = true;
        }
        i += len;
    }
    if (!any) return std::string(bytes);
    // 'text'$'\ooo''text': a run of other bytes quoted, a ' in it as '\'', a run of control
    // bytes in octal.
    std::string out;
    for (size_t i = 0; i < n;) {
        const bool run = control[i];
        out += run ? "$'" : "'";
        for (; i < n && control[i] == run; ++i) {
            if (run) {
                char oct[5];
                std::snprintf(oct, sizeof oct, "\\%03o", static_cast<unsigned>(s[i]));
                out += oct;
            } else if (s[i] == '\'') {
                out += "'\\''";
            } else {
                out += static_cast<char>(s[i]);
            }
        }
        out += '\'';
    }
    return out;
}

QString DisplayText(std::string_view bytes) { return Display(bytes, nullptr, false); }

QString DisplayText(std::string_view bytes, std::vector<size_t>* ends) {
    return Display(bytes, ends, false);
}

QString DisplayMessage(std::string_view bytes) { return Display(bytes, nullptr, true); }

void TEditedBytes::SetBytes(std::string bytes) {
    bytes_ = std::move(bytes);
    shown_ = Display(bytes_, &ends_, false);
}

std::string TEditedBytes::BytesFor(const QString& shown) const {
    if (shown == shown_) return bytes_;
    // The text the edit left alone: a common start and a common end, never splitting a
    // surrogate pair; what lies between was typed.
    const qsizetype oldLen = shown_.size(), newLen = shown.size();
    qsizetype head = 0;
    while (head < oldLen && head < newLen && shown_[head] == shown[head]) ++head;
    // Two characters can share a high surrogate: U+1F600 and U+1F601 both begin with D83D.
    // Stepping back puts the whole pair in the typed part.
    if (head > 0 && shown_[head - 1].isHighSurrogate()) --head;
    qsizetype tail = 0;
    // The tail may not overlap the head: going from "aa" to "aaa", the head takes both old units,
    // the tail stays 0 and one "a" counts as typed.
    while (tail < oldLen - head && tail < newLen - head &&
           shown_[oldLen - 1 - tail] == shown[newLen - 1 - tail])
        ++tail;
    if (tail > 0 && shown_[oldLen - tail].isLowSurrogate()) --tail;
    const size_t headBytes = head > 0 ? ends_[static_cast<size_t>(head - 1)] : 0;
    // Inserting "1" before the dot of "café.txt", with é held as the single byte E9, gives head 4
    // and tail 4; headBytes and tailFrom are both 4, so E9 is copied unchanged.
    const size_t tailFrom = oldLen - tail > 0 ? ends_[static_cast<size_t>(oldLen - tail - 1)] : 0;
    const QByteArray typed = shown.mid(head, newLen - head - tail).toUtf8();
    std::string out = bytes_.substr(0, headBytes);
    out.append(typed.constData(), static_cast<size_t>(typed.size()));
    out.append(bytes_, tailFrom, std::string::npos);
    return out;
}

void TEditedBytes::SetShown(const QString& shown) {
    if (shown == shown_) return;
    SetBytes(BytesFor(shown));
}

}  // namespace platform
