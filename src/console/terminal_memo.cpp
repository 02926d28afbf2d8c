#include "terminal_memo.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

namespace hal {

namespace {
constexpr char CARRIAGE_RETURN = '\r';
} // namespace

char16_t ShownInLine(char16_t c) {
    switch (c) {
    case u'\n':
        return u'\u240A';
    case u'\u2028':
    case u'\u2029':
    case u'\uFDD0':
    case u'\uFDD1':
        return Utf8StreamDecoder::REPLACEMENT;
    default:
        return c;
    }
}

TerminalMemo::TerminalMemo(QPlainTextEdit* memo) : memo_(memo), end_(memo->document()) {
    memo_->setMaximumBlockCount(MAX_LINES);
    // A memo the user emptied holds no line again: the next carriage return starts the first one.
    emptiedWatch_ = QObject::connect(memo_->document(), &QTextDocument::contentsChanged, memo_, [this] {
        if (memo_->document()->isEmpty())
            holdsLine_ = false;
    });
}

TerminalMemo::~TerminalMemo() {
    QObject::disconnect(emptiedWatch_);
}

void TerminalMemo::AppendBytes(std::string_view bytes) {
    // A view that shows the end keeps showing it.
    QScrollBar* bar = memo_->verticalScrollBar();
    const bool followingEnd = bar->value() == bar->maximum();
    decoded_.clear();
    // A carriage return never belongs to a longer UTF-8 sequence, so the lines can be cut on the bytes.
    while (!bytes.empty()) {
        const std::size_t cr = bytes.find(CARRIAGE_RETURN);
        decoder_.Decode(bytes.substr(0, cr), decoded_);
        if (cr == std::string_view::npos)
            break;
        decoder_.Flush(decoded_);
        AppendToLastLine();
        StartLine();
        bytes.remove_prefix(cr + 1);
    }
    AppendToLastLine();
    if (followingEnd)
        bar->setValue(bar->maximum());
}

void TerminalMemo::AppendToLastLine() {
    if (decoded_.empty())
        return;
    std::transform(decoded_.begin(), decoded_.end(), decoded_.begin(), ShownInLine);
    end_.movePosition(QTextCursor::End);
    InsertInLines(decoded_.data(), decoded_.size());
    holdsLine_ = true;
    decoded_.clear();
}

void TerminalMemo::InsertInLines(const char16_t* text, std::size_t length) {
    while (length > 0) {
        const int shown = end_.block().length() - 1; // without the block's separator
        std::size_t room = shown < MAX_LINE_LENGTH ? static_cast<std::size_t>(MAX_LINE_LENGTH - shown) : 0;
        std::size_t take = std::min(room, length);
        // A surrogate pair stays on one display line.
        if (take > 0 && take < length && QChar::isHighSurrogate(text[take - 1]))
            --take;
        if (take == 0) {
            end_.insertBlock(); // the line goes on on the next display line
            continue;
        }
        end_.insertText(QString::fromUtf16(text, static_cast<qsizetype>(take)));
        text += take;
        length -= take;
    }
}

void TerminalMemo::StartLine() {
    // An empty memo holds no line yet, though its document always has one empty block: the first line
    // started takes that block.
    if (holdsLine_ || !memo_->document()->isEmpty()) {
        end_.movePosition(QTextCursor::End);
        end_.insertBlock();
    }
    holdsLine_ = true;
}

} // namespace hal
