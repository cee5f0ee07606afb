#pragma once

#include "colors.h"
#include "hostwidgets_global.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

struct TBrush
{
    QColor Color = Qt::white;
};

struct TPen
{
    QColor Color = Qt::black;
};

// The font of a canvas: a QFont plus its colour.
struct TFont : QFont
{
    QColor Color = Qt::black;
    TFont &operator=(const QFont &f)
    {
        QFont::operator=(f);
        return *this;
    }
};

// Drawing surface handed to owner-draw handlers. Valid only during the call
// that hands it out. Rectangles are QRects: the platform's Right and Bottom
// (exclusive) are x() + width() and y() + height().
class HOSTWIDGETS_EXPORT TCanvas
{
public:
    explicit TCanvas(QPainter *painter);

    TBrush Brush;
    TFont Font;
    TPen Pen;

    QPainter *painter() const { return m_painter; }

    void FillRect(const QRect &rect);
    // Text with its top-left at (x, y), on the brush colour behind the text,
    // clipped to the canvas's clip (the cell while a grid draws one).
    void TextOut(int x, int y, const QString &text);
    // Fills rect with the brush, then writes text at (x, y) inside rect. A
    // text that would run out of rect is elided at its end, so a figure
    // keeps its sign and leading digits ("-26,0…%": a trailing "%" stays),
    // and starts no further left than rect (2 pixels in).
    void TextRect(const QRect &rect, int x, int y, const QString &text);
    int TextWidth(const QString &text) const;
    int TextHeight(const QString &text) const;
    void Draw(int x, int y, const QImage &bitmap);
    // Draws the bitmap leaving its pixels of transparentColor unpainted, so
    // what is below (the brush a cell was filled with) shows through.
    void Draw(int x, int y, const QImage &bitmap, const QColor &transparentColor);
    // Copies source of bitmap to dest unscaled, painting the pixels of
    // transparentColor, and anything beyond the bitmap, in the brush colour.
    void BrushCopy(const QRect &dest, const QImage &bitmap, const QRect &source,
                   const QColor &transparentColor);

private:
    QPainter *m_painter;
};

// What the canvases wrote while it lives (on this thread): the words a cell
// shows, for screen readers and tooltips; a drawn bitmap counts as its name.
// Filling a rectangle forgets what was written before, as it paints over it.
class HOSTWIDGETS_EXPORT TCanvasText
{
public:
    TCanvasText();
    ~TCanvasText();
    TCanvasText(const TCanvasText &) = delete;
    TCanvasText &operator=(const TCanvasText &) = delete;

    QString text() const { return m_shown; } // as painted, elided or not
    QString fullText() const { return m_full; }
    bool elided() const { return m_shown != m_full; }

private:
    friend class TCanvas;
    static void wrote(const QString &shown, const QString &full);
    static void drew(const QImage &bitmap);
    static void filled();

    TCanvasText *m_previous;
    QString m_shown;
    QString m_full;
};
