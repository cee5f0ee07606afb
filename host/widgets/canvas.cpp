/*
 * Paints text, fills and bitmaps through a QPainter for owner-draw code, and keeps a record of the
 * words painted. Drawing calls read Brush and Font at the moment of the call, then report to the
 * innermost living TCanvasText on the same thread, which collects the text as shown and in full. A
 * fill wipes that record, so in TextRect the fill is reported before the text. A recorder has to
 * exist before the drawing starts, and nested recorders have to end in reverse order.
 */
#include "canvas.h"

#include "buttons.h"
#include "image.h"

#include <QFontMetrics>
#include <QPainter>

TCanvas::TCanvas(QPainter *painter)
    : m_painter(painter)
{
    Font = painter->font();
    // The assignment above replaces just the QFont part of TFont, so the colour is taken from the
    // pen separately.
    Font.Color = painter->pen().color();
}

namespace {
thread_local TCanvasText *currentText = nullptr;

// Elided at the end; a trailing "%" is kept, since it says what the figure is.
QString fitted(const QFontMetrics &fm, const QString &text, int width)
{
    if (fm.horizontalAdvance(text) <= width)
        return text;
    if (text.endsWith(QLatin1Char('%')) && text.size() > 1) {
        // The sign's width is set aside first: with 40 pixels and a "%" of 10, the figure is
        // elided to 30.
        const int room = width - fm.horizontalAdvance(QLatin1Char('%'));
        return fm.elidedText(text.chopped(1), Qt::ElideRight, qMax(0, room)) + QLatin1Char('%');
    }
    return fm.elidedText(text, Qt::ElideRight, qMax(0, width));
}
} // namespace

TCanvasText::TCanvasText()
    : m_previous(currentText)
{
    currentText = this;
}

TCanvasText::~TCanvasText()
{
    currentText = m_previous;
}

void TCanvasText::wrote(const QString &shown, const QString &full)
{
    if (!currentText)
        return;
    currentText->m_shown += shown;
    currentText->m_full += full;
}

void TCanvasText::drew(const QImage &bitmap)
{
    const QString name = bitmapName(bitmap);
    if (!currentText || name.isEmpty())
        return;
    // A space separates the name from earlier words, so "Total" and a bitmap named "ok" read
    // "Total ok". Both strings get the same addition, so a bitmap alone does not make elided()
    // true.
    const QString gap = currentText->m_full.isEmpty() ? QString() : QStringLiteral(" ");
    wrote(gap + name, gap + name);
}

void TCanvasText::filled()
{
    if (!currentText)
        return;
    currentText->m_shown.clear();
    currentText->m_full.clear();
}

void TCanvas::FillRect(const QRect &rect)
{
    m_painter->fillRect(rect, Brush.Color);
    TCanvasText::filled();
}

void TCanvas::TextOut(int x, int y, const QString &text)
{
    m_painter->save();
    m_painter->setFont(Font);
    const QFontMetrics fm(Font);
    const QRect box(x, y, fm.horizontalAdvance(text), fm.height());
    m_painter->fillRect(box, Brush.Color);
    m_painter->setPen(Font.Color);
    m_painter->drawText(QPoint(x, y + fm.ascent()), text);
    m_painter->restore();
    TCanvasText::wrote(text, text);
}

void TCanvas::TextRect(const QRect &rect, int x, int y, const QString &text)
{
    m_painter->save();
    m_painter->setClipRect(rect, Qt::IntersectClip);
    m_painter->fillRect(rect, Brush.Color);
    TCanvasText::filled();
    m_painter->setFont(Font);
    m_painter->setPen(Font.Color);
    const QFontMetrics fm(Font);
    constexpr int inset = 2;
    // QRect::right() is one less than x() + width(), hence the sum. A rect at 10 with width 50
    // gives 12 and 58; a text starting at 40 is then fitted into 18 pixels.
    const int left = rect.x() + inset, right = rect.x() + rect.width() - inset;
    QString shown = text;
    if (x < left || x + fm.horizontalAdvance(text) > right) {
        x = qMax(x, left);
        shown = fitted(fm, text, right - x);
    }
    m_painter->drawText(QPoint(x, y + fm.ascent()), shown);
    m_painter->restore();
    TCanvasText::wrote(shown, text);
}

int TCanvas::TextWidth(const QString &text) const
{
    return QFontMetrics(Font).horizontalAdvance(text);
}

int TCanvas::TextHeight(const QString &) const
{
    return QFontMetrics(Font).height();
}

void TCanvas::Draw(int x, int y, const QImage &bitmap)
{
    if (bitmap.isNull())
        return;
    m_painter->drawImage(QPoint(x, y), bitmap);
    TCanvasText::drew(bitmap);
}

void TCanvas::Draw(int x, int y, const QImage &bitmap, const QColor &transparentColor)
{
    if (bitmap.isNull())
        return;
    m_painter->drawPixmap(QPoint(x, y), transparentPixmap(bitmap, transparentColor));
    TCanvasText::drew(bitmap);
}

void TCanvas::BrushCopy(const QRect &dest, const QImage &bitmap, const QRect &source,
                        const QColor &transparentColor)
{
    if (dest.isEmpty())
        return;
    QImage out(dest.size(), QImage::Format_ARGB32);
    out.fill(Brush.Color);
    // Alpha is masked off here and in the loop, so the match is on red, green and blue alone.
    const QRgb key = transparentColor.rgb() & 0xffffff;
    const QRgb brush = Brush.Color.rgb();
    const QImage src = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        const int sy = source.y() + y;
        // Skipped pixels keep the brush colour of the fill above. A null bitmap has height 0, so
        // its whole dest comes out in that colour.
        if (sy < 0 || sy >= src.height() || y >= source.height())
            continue;
        const auto *in = reinterpret_cast<const QRgb *>(src.constScanLine(sy));
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width() && x < source.width(); ++x) {
            const int sx = source.x() + x;
            if (sx < 0 || sx >= src.width())
                continue;
            const QRgb p = in[sx];
            line[x] = (p & 0xffffff) == key ? brush : (p | 0xff000000);
        }
    }
    m_painter->drawImage(dest.topLeft(), out);
    if (!bitmap.isNull())
        TCanvasText::drew(bitmap);
}
