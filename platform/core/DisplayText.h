#pragma once
// How a byte string (a host name, a list line, a message) is shown and printed: valid UTF-8
// as it is, a byte outside a valid sequence as its Latin-1 character (most such names are
// Latin-1; the C1 positions have no picture and show U+FFFD), a C0 control or DEL as its
// picture from the Control Pictures block (ESC as U+241B, a newline as U+240A), so that a name
// holding one stays on one line and shows which byte it holds, and the C1 controls, the
// bidirectional controls and line separators as "?", so that a name cannot show its text in
// another order (U+202E "evil.txt" is not shown as "txt.live"). The windows' lists, the printed
// list and the message boxes all show text this way. The bytes are never changed.
//
// Threads: any thread (plain functions of their arguments).
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

QString DisplayText(std::string_view bytes);
// The same, with `ends[i]` the offset just after the bytes that unit i of the result shows
// (the first unit of a surrogate pair shows none, the second all four).
QString DisplayText(std::string_view bytes, std::vector<size_t>* ends);
// A message box's text: as DisplayText, but CR LF (the line end of messages that span
// lines) breaks the line; a lone CR or LF shows its picture.
QString DisplayMessage(std::string_view bytes);

// A C0 control, DEL or a C1 control (U+0080 .. U+009F): what a terminal obeys.
bool IsControlCode(char32_t cp);
// A line for a terminal, where a control byte would act (ESC [31m turns the rest red): bytes
// as they are when no control is among them (a C0 byte, DEL, a C1 byte outside a valid UTF-8
// sequence, or U+0080 .. U+009F), else the shell's quoting that ls uses on a terminal, each
// control byte in octal and the rest quoted: 'esc'$'\033''[31mred.GIF'. Pasted into a shell,
// it gives the bytes back.
std::string TerminalText(std::string_view bytes);

// Bytes being edited in a text field: the field shows DisplayText(Bytes()); after an edit the
// characters left as they were keep the bytes they stand for and those typed are UTF-8, so
// that a name in Latin-1 survives an edit elsewhere in the field byte for byte.
class TEditedBytes {
public:
    void SetBytes(std::string bytes);
    const std::string& Bytes() const { return bytes_; }
    const QString& Shown() const { return shown_; }
    // The bytes that the field's text `shown` stands for, against the text shown now.
    std::string BytesFor(const QString& shown) const;
    // The field now shows `shown`: Bytes() becomes BytesFor(shown).
    void SetShown(const QString& shown);

private:
    std::string bytes_;
    QString shown_;
    std::vector<size_t> ends_;
};

}  // namespace platform
