#pragma once
// The terminal memo's feed: text bytes from the controller, appended to the end of the memo as plain text.
// A carriage return starts a new line; every other byte belongs to the last line, decoded as UTF-8 across
// reports. Appending costs what the appended text costs, never the size of what the memo already holds.

#include "utf8_stream_decoder.h"

#include <QTextCursor>
#include <string>
#include <string_view>

class QPlainTextEdit;

namespace hal {

class TerminalMemo {
public:
    explicit TerminalMemo(QPlainTextEdit* memo);

    // The text bytes of one report.
    void AppendBytes(std::string_view bytes);

private:
    void AppendToLastLine();
    void StartLine();

    QPlainTextEdit* memo_;
    QTextCursor end_;
    Utf8StreamDecoder decoder_;
    std::u16string decoded_; // reused by every report
    bool holdsLine_ = false;
};

// What the memo shows for a decoded character inside a line. The memo would break the line at a line feed
// and at the Unicode line and paragraph separators, and it reads two noncharacters as frame marks; only a
// carriage return may start a line, so a line feed shows as the symbol for line feed and the others as the
// replacement character.
char16_t ShownInLine(char16_t c);

} // namespace hal
