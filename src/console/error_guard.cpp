#include "error_guard.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <cstdio>

namespace hal {

namespace {

// A modal critical box. The message is plain text: it may carry file names or device strings, which must
// never be read as markup.
void ShowErrorBox(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromStdString(message), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

ErrorPresenter& CurrentPresenter() {
    static ErrorPresenter presenter = ShowErrorBox;
    return presenter;
}

} // namespace

ErrorPresenter SetErrorPresenter(ErrorPresenter presenter) {
    if (!presenter)
        presenter = ShowErrorBox;
    return std::exchange(CurrentPresenter(), std::move(presenter));
}

void ShowError(const std::string& message) noexcept {
    try {
        CurrentPresenter()(message);
    } catch (...) {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}

void PostError(const std::string& message) noexcept {
    try {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            ShowError(message);
            return;
        }
        QMetaObject::invokeMethod(
            app, [message] { ShowError(message); }, Qt::QueuedConnection);
    } catch (...) {
        ShowError(message);
    }
}

} // namespace hal
