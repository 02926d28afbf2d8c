#include "caption_fit.h"

#include <QCheckBox>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace hal {

int CaptionWidth(const QWidget& control) {
    if (qobject_cast<const QCheckBox*>(&control) || qobject_cast<const QLabel*>(&control))
        return control.sizeHint().width(); // indicator, spacing and text as the style lays them out
    if (const auto* button = qobject_cast<const QPushButton*>(&control)) {
        // A button's size hint has a style minimum width; only the text and its margins matter here.
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        return button->fontMetrics().horizontalAdvance(button->text()) + 2 * margin;
    }
    return 0;
}

void FitCaption(QWidget& control) {
    if (CaptionWidth(control) <= control.width())
        return;
    // A narrow face of the same height first: it keeps the caption as readable as its neighbours.
    const QFont designed = control.font();
    for (const char* family : {"Liberation Sans Narrow", "Arial Narrow", "DejaVu Sans Condensed"}) {
        if (!QFontDatabase::hasFamily(QString::fromLatin1(family)))
            continue;
        QFont narrow = designed;
        narrow.setFamilies({QString::fromLatin1(family)});
        control.setFont(narrow);
        if (CaptionWidth(control) <= control.width())
            return;
    }
    QFont font = designed;
    control.setFont(font);
    while (CaptionWidth(control) > control.width() && font.pixelSize() > MIN_CAPTION_PIXELS) {
        font.setPixelSize(font.pixelSize() - 1);
        control.setFont(font);
    }
}

} // namespace hal
