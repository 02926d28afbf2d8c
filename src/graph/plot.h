#pragma once
// Unit plot: the graph window. It keeps the last 65536 position pairs in two rings and, once a second, draws
// the horizontal positions and their changes.

#include "graph_geometry.h"

#include <QWidget>
#include <cstdint>

class QEvent;
class QLineEdit;
class QResizeEvent;
class QTimer;

namespace plot {

// The highest index of both position lists.
inline constexpr std::int32_t ARRAY_SIZE = 65535;
static_assert(POSITION_LIST_SIZE == ARRAY_SIZE + 1);

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Sets Form1, builds the controls, then runs FormCreate inside the error guard. Starts hidden.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QWidget* PaintBox1 = nullptr; // fills the client area; painting it runs PaintBox1Paint
    QLineEdit* Edit1 = nullptr;   // divisor of the second trace
    QTimer* Timer1 = nullptr;     // repaints once a second, also while hidden

    std::int32_t POSITION = 0; // index of the next entry AddCord writes
    PositionList POS_LIST_H{}; // horizontal positions; the console also stores here directly
    PositionList POS_LIST_V{}; // vertical positions; kept but never drawn

    // Appends one position pair to the rings; the 65537th pair overwrites entry 0.
    void AddCord(std::int32_t HOR, std::int32_t VERT);

    void FormCreate(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void PaintBox1Paint(QObject* Sender);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    GraphGeometry geometry_; // reused by every repaint
};

// The one graph window, created after the console window.
extern TForm1* Form1;
// The previous plotted sample while the second trace is drawn.
extern double PREVHOR;

} // namespace plot
