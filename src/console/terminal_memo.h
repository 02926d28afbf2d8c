#pragma once
// The terminal memo's feed: text bytes from the controller, appended to the end of the memo as plain text.
// A carriage return starts a new line; every other byte belongs to the last line, decoded as UTF-8 across
// reports. Appending costs what the appended text costs, never the size of what the memo already holds: the
// memo keeps the last MAX_LINES lines, and a line longer than MAX_LINE_LENGTH characters goes on on the
// next display line (a controller streaming text without carriage returns must not slow the control loop).

#include "utf8_stream_decoder.h"

#include <QMetaObject>
#include <QTextCursor>
#include <string>
#include <string_view>

class QPlainTextEdit;

namespace hal {

class TerminalMemo {
public:
    static constexpr int MAX_LINES = 5000;
    static constexpr int MAX_LINE_LENGTH = 256; // UTF-16 units of one display line

    explicit TerminalMemo(QPlainTextEdit* memo);
    ~TerminalMemo();
    TerminalMemo(const TerminalMemo&) = delete;
    TerminalMemo& operator=(const TerminalMemo&) = delete;

    // The text bytes of one report.
    void AppendBytes(std::string_view bytes);

private:
    void AppendToLastLine();
    void StartLine();
    void InsertInLines(const char16_t* text, std::size_t length);

    QPlainTextEdit* memo_;
    QMetaObject::Connection emptiedWatch_;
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
