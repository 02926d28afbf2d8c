/*
 * Keeps horizontal and vertical positions in two rings and draws the horizontal ring as a graph on
 * a child widget. AddCord fills the rings; a one-second timer asks for a repaint, which reaches
 * the paint box as a paint event, is caught by the event filter and ends in PaintBox1Paint. There
 * ComputeGraph turns the ring and the divisor text into polylines, and DrawPolyline puts them on
 * the screen.
 */
#include "plot.h"

#include "error_guard.h"

#include <QColor>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QTimer>
#include <algorithm>

namespace plot {

TForm1* Form1 = nullptr;
double PREVHOR = 0.0;

namespace {

void DrawPolyline(QPainter& painter, std::uint32_t rgb, const std::vector<GraphPoint>& line) {
    // front() needs at least one point, so this check must stay ahead of it; n points give n - 1
    // segments.
    if (line.size() < 2)
        return;
    painter.setPen(QPen(QColor::fromRgb(rgb)));
    QPoint from(line.front().x, line.front().y);
    for (std::size_t i = 1; i < line.size(); ++i) {
        const QPoint to(line[i].x, line[i].y);
        painter.drawLine(from, to);
        from = to;
    }
}

// The index of the sample in the last column the change trace visits for a paint area `width` wide.
std::size_t LastPlottedIndex(int width) {
    // List entries per column, at least 1. A width of 348 gives 65535 / 348 = 188 and so the index
    // 348 * 188 = 65424; a width of 70000 gives step 1 and is capped at 65535. The width must not
    // be 0, which PaintBox1Paint checks before calling.
    const long long step = std::max(65535LL / width, 1LL);
    return static_cast<std::size_t>(std::min(width * step, static_cast<long long>(ARRAY_SIZE)));
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window) {
    Form1 = this;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Graph"));
    // A secondary window: while it is shown, closing the console still ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(348, 280);

    PaintBox1 = new QWidget(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setGeometry(rect());
    PaintBox1->installEventFilter(this);

    Edit1 = new QLineEdit(QStringLiteral("10"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(0, 0, 32, 23);
    Edit1->raise();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { hal::Guarded([this] { Timer1Timer(Timer1); }); });
    Timer1->start();

    hal::Guarded([this] { FormCreate(this); });
}

TForm1::~TForm1() {
    // Another window may have set Form1 since; its pointer must survive this one's end.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::FormCreate(QObject*) {
    POSITION = 0;
    PREVHOR = 0.0;
    POS_LIST_H.fill(0);
    POS_LIST_V.fill(0);
}

void TForm1::AddCord(std::int32_t HOR, std::int32_t VERT) {
    POS_LIST_H[static_cast<std::size_t>(POSITION)] = HOR;
    POS_LIST_V[static_cast<std::size_t>(POSITION)] = VERT;
    ++POSITION;
    // Index 65535 is still valid: only after it is written does POSITION reach 65536 and go back
    // to 0.
    if (POSITION > ARRAY_SIZE)
        POSITION = 0;
}

void TForm1::Timer1Timer(QObject*) {
    repaint();
}

void TForm1::PaintBox1Paint(QObject*) {
    const int width = PaintBox1->width();
    ComputeGraph(POS_LIST_H, width, PaintBox1->height(), Edit1->text().toStdString(), geometry_);
    QPainter painter(PaintBox1);
    // Later traces paint over earlier ones, so the change trace ends up on top.
    DrawPolyline(painter, CENTRE_LINE_RGB, geometry_.centreLine);
    DrawPolyline(painter, POSITION_TRACE_RGB, geometry_.positionTrace);
    DrawPolyline(painter, CHANGE_TRACE_RGB, geometry_.changeTrace);
    PREVHOR = POS_LIST_H[width > 0 ? LastPlottedIndex(width) : 0];
}

void TForm1::resizeEvent(QResizeEvent* e) {
    PaintBox1->setGeometry(rect());
    QWidget::resizeEvent(e);
}

bool TForm1::eventFilter(QObject* watched, QEvent* e) {
    // Painting happens only here, inside the paint box's own paint event.
    if (watched == PaintBox1 && e->type() == QEvent::Paint) {
        hal::Guarded([this] { PaintBox1Paint(PaintBox1); });
        // Returning true ends the event here, so the box's own paint handler does not run after
        // the drawing.
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

} // namespace plot
