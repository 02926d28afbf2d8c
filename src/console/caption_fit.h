#pragma once
// Captions keep the design's control sizes on every desktop: where the fonts found draw a caption wider than
// its control (the design's fonts are missing, or draw wider), that control gets a narrow face of the same
// height or, failing that, a smaller font, until the whole caption shows.

class QWidget;

namespace hal {

// The width a label, check box or button needs to show its whole caption at its current font; 0 for other
// controls.
int CaptionWidth(const QWidget& control);

// Tries the narrow faces found on the desktop, then lowers the font size a pixel at a time, down to
// MIN_CAPTION_PIXELS, until the caption fits.
void FitCaption(QWidget& control);

inline constexpr int MIN_CAPTION_PIXELS = 8;

} // namespace hal
