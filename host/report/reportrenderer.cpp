/*
 * Lays a report out on the pages of a paged device and draws it through a canvas, first the table
 * with its groups and totals, then the chart if there is one. Rendering makes two passes of the
 * same layout code over the rows: the first has no canvas and yields the number of pages and the
 * widest totals, the second draws the pages asked for using both. A pass keeps one vertical
 * position on the page; each band asks for room, which may end the page and start the next, then
 * draws if the page is being painted, and moves the position down either way. Texts of table cells
 * go through a cache of shaped glyphs, while titles, labels and shrunken figures are handed to the
 * canvas as text.
 */
#include "reportrenderer.h"

#include "reportcanvas.h"

#include <formats.h>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPagedPaintDevice>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The fonts of one pass, made for its device so that their point sizes are measured at the
// device's resolution. The pass keeps pointers to these members while drawing, so they must live
// as long as it does.
struct Fonts
{
    QFont title, header, body, bold, small;
    explicit Fonts(QPaintDevice *device)
    {
        QFont base(QStringLiteral("DejaVu Sans"));
        // The style hint lets Qt choose another sans serif font where the named family is not
        // installed.
        base.setStyleHint(QFont::SansSerif);
        title = QFont(base, device);
        title.setPointSizeF(13);
        title.setBold(true);
        header = QFont(base, device);
        header.setPointSizeF(7.5);
        body = QFont(base, device);
        body.setPointSizeF(7);
        // Copied once the body's size is set, so that bold and body texts share one size and can
        // sit in lines of the same height.
        bold = body;
        bold.setBold(true);
        small = QFont(base, device);
        small.setPointSizeF(6.5);
    }
};

// Running totals of one group level (or of the whole report).
struct Totals
{
    qsizetype count = 0;
    QList<double> sums; // per column
    QList<qsizetype> counts; // non-empty cells per column
    // Must run before a row is added: sums and counts are indexed by column, so both lists need
    // one entry for each column, including those without a total.
    void reset(qsizetype columns)
    {
        count = 0;
        sums = QList<double>(columns, 0.0);
        counts = QList<qsizetype>(columns, 0);
    }
};

// Text shaped once for the page: its glyphs and width, kept for the next cell
// that shows the same text in the same font (situations, managers and dates
// repeat on every page). Shaping was most of a page's time, and drawing the
// glyphs does not shape again. Two generations of a fixed size: a text used
// in the last generation moves into the new one, so memory stays bounded
// whatever the rows hold while the repeated texts stay.
class ShapedTexts
{
public:
    // The glyph positions in the runs start at the left end and the top of the line, so whoever
    // draws them places the baseline by subtracting the ascent.
    struct Shaped
    {
        QList<QGlyphRun> runs;
        double width = 0;
        double ascent = 0;
    };

    // fontKey: 0 body, 1 bold.
    const Shaped &get(const QString &text, const QFont &font, int fontKey, QPaintDevice *device)
    {
        // The reference returned here is to the one shared composed text, and those below point
        // into a hash that grows and turns over. In each case it holds only until the next call,
        // so use it before asking for another text.
        if (compose(text, font, fontKey, device))
            return m_composed;
        // The key holds the font's number and not the font or the device, so a caller must pass
        // the same font and device for a given number throughout the life of the cache.
        const Key key { text, fontKey };
        if (auto it = m_current.constFind(key); it != m_current.cend())
            return *it;
        // The full generation becomes the previous one and the older one is dropped, so at most 2
        // x 4096 texts are held. This comes before the search in the previous generation, so that
        // the insertion below goes into a generation with room.
        if (m_current.size() >= generation) {
            m_previous = std::move(m_current);
            m_current = {};
        }
        // Copied into the current generation, so a text looked up at least once between two turns
        // is not shaped again.
        if (auto it = m_previous.constFind(key); it != m_previous.cend())
            return *m_current.insert(key, *it);
        return *m_current.insert(key, shape(text, font, device));
    }

private:
    static constexpr qsizetype generation = 4096;
    using Key = std::pair<QString, int>;

    // Shapes the text as a single line that never wraps, whatever its length; fitting it to a
    // column is left to the caller. If the layout gives no valid line the result has no glyphs and
    // width 0.
    static Shaped shape(const QString &text, const QFont &font, QPaintDevice *device)
    {
        QTextLayout layout(text, font, device);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        Shaped s;
        if (line.isValid()) {
            s.width = line.horizontalAdvance();
            s.ascent = line.ascent();
            s.runs = layout.glyphRuns();
        }
        return s;
    }

    // Figures and dates, nearly all different, are laid from their
    // characters' glyphs side by side, which is what shaping gives where the
    // font neither kerns nor joins them: checked once per font on every pair,
    // and where it does, they are shaped like any text.
    static constexpr QStringView composable = u"0123456789.,-/%";
    // What composing needs for one font: the glyph and advance of each composable character, at
    // the same index as in the string above. The values may be read only when usable is set, since
    // a failed check leaves them partly filled.
    struct Glyphs
    {
        bool checked = false, usable = false;
        QRawFont font;
        quint32 index[composable.size()] = {};
        double advance[composable.size()] = {};
        double ascent = 0;
    };

    // Builds the glyph run by adding up advances and returns false when the text has to be shaped
    // instead. With advances of 10 for a digit and 5 for the point, "12.5" gets the positions 0,
    // 10, 20 and 25 and the width 35.
    bool compose(const QString &text, const QFont &font, int fontKey, QPaintDevice *device)
    {
        // An empty text has no glyphs to place, and one longer than 64 characters is hardly a
        // figure, so both go to ordinary shaping.
        if (text.isEmpty() || text.size() > 64)
            return false;
        Glyphs &g = m_glyphs[fontKey];
        // The check shapes each character and each pair, so it is put off until the first text of
        // the font that could be composed.
        if (!g.checked)
            check(&g, font, device);
        if (!g.usable)
            return false;
        m_indexes.resize(text.size());
        m_positions.resize(text.size());
        double x = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const qsizetype k = composable.indexOf(text.at(i));
            // One character outside the set sends the whole text to shaping. The composed result
            // is written only after the loop, so giving up here leaves the last one as it was.
            if (k < 0)
                return false;
            m_indexes[i] = g.index[k];
            m_positions[i] = QPointF(x, g.ascent);
            x += g.advance[k];
        }
        QGlyphRun run;
        run.setRawFont(g.font);
        run.setGlyphIndexes(m_indexes);
        run.setPositions(m_positions);
        m_composed.runs = { run };
        m_composed.width = x;
        m_composed.ascent = g.ascent;
        return true;
    }

    // Decides whether adding up advances gives the same result as shaping for this font. The 15
    // characters are shaped alone and then in all 225 ordered pairs; the first difference ends the
    // check with usable still false.
    static void check(Glyphs *g, const QFont &font, QPaintDevice *device)
    {
        // Set before the first test so that a font that fails is not tested again for each text.
        g->checked = true;
        for (qsizetype k = 0; k < composable.size(); ++k) {
            const Shaped one = shape(QString(composable.at(k)), font, device);
            // A character that does not come out as exactly one glyph in one run has no single
            // index and advance to store.
            if (one.runs.size() != 1 || one.runs.first().glyphIndexes().size() != 1)
                return;
            g->font = one.runs.first().rawFont();
            g->index[k] = one.runs.first().glyphIndexes().first();
            g->advance[k] = one.width;
            g->ascent = one.ascent;
        }
        for (qsizetype a = 0; a < composable.size(); ++a) {
            for (qsizetype b = 0; b < composable.size(); ++b) {
                const Shaped two
                    = shape(QString(composable.at(a)) + composable.at(b), font, device);
                // The positions and widths are compared exactly, without a tolerance, so even a
                // small kerning or rounding difference turns composing off. The second glyph must
                // start where the first one's advance ends, and the pair must be as wide as both
                // advances together.
                if (two.runs.size() != 1
                    || two.runs.first().glyphIndexes()
                        != QList<quint32> { g->index[a], g->index[b] }
                    || two.runs.first().positions().at(1).x() != g->advance[a]
                    || two.width != g->advance[a] + g->advance[b])
                    return;
            }
        }
        g->usable = true;
    }

    // The newer and the older generation of shaped texts; a text found in the older one is copied
    // into the newer.
    QHash<Key, Shaped> m_current, m_previous;
    Glyphs m_glyphs[2];
    // Reused for each composed text, so figures and dates take no room in the generations.
    Shaped m_composed;
    // Scratch lists kept between calls so that a figure need not allocate new ones for its
    // characters.
    QList<quint32> m_indexes;
    QList<QPointF> m_positions;
};

// One pass over the report: lays out bands on pages, paints them when
// painting is on for the current page.
class Pass
{
public:
    // widths: the columns' widths from the count pass (widened()); without
    // them the layout's shares of the line.
    Pass(const TReportDocument &doc, QPagedPaintDevice *device, TReportCanvas *canvas,
         int totalPages, int firstPage, int lastPage, const QList<double> &widths = {})
        : m_doc(doc)
        , m_layout(doc.layout())
        , m_device(device)
        , m_canvas(canvas)
        , m_totalPages(totalPages)
        , m_firstPage(firstPage)
        , m_lastPage(lastPage)
        , m_fonts(device)
        , m_chartDoc(&doc)
        , m_onChart(!m_layout.chart.isEmpty() && m_layout.chart.query.isEmpty())
    {
        // The printable area inside the margins, in the device's pixels. Everything is placed from
        // its top-left corner at 0, 0.
        const QRect paint = device->pageLayout().paintRectPixels(device->logicalDpiX());
        m_width = paint.width();
        m_height = paint.height();
        m_unit = device->logicalDpiY() / 72.0; // one point
        // Made here from the finished fonts and kept in optionals, because font metrics have no
        // default constructor.
        m_bodyMetrics.emplace(m_fonts.body, device);
        m_boldMetrics.emplace(m_fonts.bold, device);
        m_lineBody = m_bodyMetrics->height() * 1.35;
        m_lineHeader = QFontMetricsF(m_fonts.header, device).height() * 1.3;
        double totalWidth = 0;
        for (const TReportColumn &c : m_layout.columns)
            totalWidth += c.width;
        double x = 0;
        for (int c = 0; c < m_layout.columns.size(); ++c) {
            // Given widths are used only when there is one for each column; otherwise the shares
            // are worked out, and a layout whose shares add up to 0 gets columns of width 0.
            const double w = widths.size() == m_layout.columns.size() ? widths.at(c)
                : totalWidth > 0 ? m_width * m_layout.columns.at(c).width / totalWidth
                                 : 0;
            m_columnX << x;
            m_columnW << w;
            x += w;
        }
        m_totalWidth = QList<double>(m_layout.columns.size(), 0.0);
        m_fieldOfColumn.reserve(m_layout.columns.size());
        // Field numbers are looked up once here, since the totals need them for each row.
        for (const TReportColumn &c : m_layout.columns)
            m_fieldOfColumn << doc.fieldIndex(c.field);
    }

    // The number of the page the pass has reached, so it is the number of pages in the report only
    // after run() has gone through to its end.
    int pages() const { return m_page; }

    // The column widths with room for every total this pass met. A total
    // wider than its column first takes a font up to a fifth smaller, then
    // room from the text columns (down to half their width, and never below
    // their widest word where the column shows codes in words), which elide
    // on every page, so they give only what the smaller font leaves missing;
    // what is still missing the figure makes up by a smaller font yet.
    QList<double> widened() const
    {
        // To be called after run(), which collects the widths of the totals. With 4 points being 8
        // pixels, a total 60 wide in a column of 40 is short by 60 x 0.8 + 8 - 40 = 16. If one
        // text column of 100 can give 50, the widths become 56 and 84, and the 48 left inside the
        // padding hold the total at four fifths of its size.
        QList<double> w = m_columnW;
        const double pad = pt(4);
        const auto shortBy
            = [&](int c) { return std::max(0.0, m_totalWidth[c] * 0.8 + pad - w[c]); };
        QList<double> room(w.size(), 0.0);
        double missing = 0, rooms = 0;
        for (int c = 0; c < w.size(); ++c) {
            missing += shortBy(c);
            room[c] = roomIn(c, pad);
            rooms += room[c];
        }
        // Also keeps the divisions below from dividing by zero.
        if (missing <= 0 || rooms <= 0)
            return w;
        // When the room is less than what is missing, all of it is moved and each short column
        // gets its share. What the columns gain equals what the others give, so the line keeps its
        // full width.
        const double moved = std::min(missing, rooms);
        QList<double> widths = w;
        for (int c = 0; c < w.size(); ++c)
            widths[c] += shortBy(c) * moved / missing - room[c] * moved / rooms;
        return widths;
    }

    // Goes through the rows once, closing and opening groups as their keys change, and ends with
    // the grand total and the chart. A cancelled run returns at once and leaves the current page
    // without its footer.
    TReportResult run(const TReportProgress &progress)
    {
        startPage();
        // The pages of such a report hold the chart alone, so rows, groups and totals are skipped.
        if (m_onChart)
            return runChart(progress);
        const qsizetype columns = m_layout.columns.size();
        m_grand.reset(columns);
        QList<Totals> groups(m_layout.groups.size());
        for (Totals &t : groups)
            t.reset(columns);
        QList<int> groupField;
        for (const TReportGroup &g : m_layout.groups)
            groupField << m_doc.fieldIndex(g.field);

        const qsizetype rows = m_doc.rowCount();
        int pageAtProgress = m_page;
        for (qsizetype r = 0; r < rows; ++r) {
            // Set before a band is laid out, because any of them may start a new page, whose
            // repeated group headings are expanded from this row.
            m_row = r;
            // The outermost group whose key changed closes every inner one.
            int changed = -1;
            for (int g = 0; g < groupField.size(); ++g) {
                // The first row has nothing before it to compare with, so it opens the groups from
                // the outermost on.
                if (r == 0
                    || !(m_doc.value(r, groupField[g]) == m_doc.value(r - 1, groupField[g]))) {
                    changed = g;
                    break;
                }
            }
            if (changed >= 0) {
                if (r > 0) {
                    // The closing groups belong to the row before. If a footer moves to a new
                    // page, the headings repeated there must still show the old keys.
                    m_row = r - 1;
                    // Inner groups close before outer ones and open after them. With two levels
                    // and a change in the outer one the order is footer 1, footer 0, header 0,
                    // header 1.
                    for (int g = int(groups.size()) - 1; g >= changed; --g)
                        groupFooter(g, groups[g], r - 1);
                    m_row = r;
                }
                for (int g = changed; g < groups.size(); ++g) {
                    groups[g].reset(columns);
                    groupHeader(g, r);
                }
            }
            // The row is laid out before it is added, which is safe for the totals because the
            // footers that show them come only after the group's last row.
            detail(r);
            for (int c = 0; c < columns; ++c) {
                const TReportColumn &col = m_layout.columns.at(c);
                if (col.total == TReportColumn::Total::None)
                    continue;
                const auto n = m_doc.cellNumber(r, col);
                // Sums take cells that yield a number, counts take cells that are not null, so a
                // text cell can be counted without adding to a sum.
                const bool present = !m_doc.value(r, m_fieldOfColumn[c]).isNull();
                for (Totals *t : allTotals(groups)) {
                    if (n)
                        t->sums[c] += *n;
                    if (present)
                        ++t->counts[c];
                }
            }
            for (Totals *t : allTotals(groups))
                ++t->count;
            // Progress is reported, and cancelling possible, when a row has moved the report to
            // another page and not after each row.
            if (m_page != pageAtProgress) {
                pageAtProgress = m_page;
                if (progress && !progress(r, rows))
                    return TReportResult::Cancelled;
            }
        }
        // Closes the groups still open after the last row, innermost first. Without rows no group
        // was opened, and the report goes straight to a grand total of 0.
        if (rows > 0) {
            for (int g = int(groups.size()) - 1; g >= 0; --g)
                groupFooter(g, groups[g], rows - 1);
        }
        grandTotal();
        if (progress && !progress(rows, rows))
            return TReportResult::Cancelled;
        if (const TReportDocument *chart = m_doc.chartPage()) {
            // These three are set before the page is changed, because starting the page reads
            // them: the chart's page gets neither the column titles nor the headings of groups.
            m_chartDoc = chart;
            m_onChart = true;
            m_openGroups = 0;
            nextPage();
            return runChart(progress);
        }
        finishPage();
        return TReportResult::Done;
    }

private:
    // The grand total and each group level, so that a row is added to all of them at once. The
    // pointers lead into the caller's list and hold only while it is not resized.
    QList<Totals *> allTotals(QList<Totals> &groups)
    {
        QList<Totals *> all { &m_grand };
        for (Totals &t : groups)
            all << &t;
        return all;
    }

    // False throughout the counting pass, which has no canvas. Drawing is done only under this
    // test, while moving down the page is done outside it, so that both passes break the pages at
    // the same bands.
    bool painting() const { return m_canvas && m_page >= m_firstPage && m_page <= m_lastPage; }

    // The pen and font the texts are drawn with, as a painter keeps them.
    void setPen(const QColor &colour) { m_colour = colour; }
    // Keeps only the address, so the font must outlive the drawing; callers pass members of the
    // pass's own fonts. One must be set before a text or a cell is drawn.
    void setFont(const QFont &font) { m_font = &font; }
    void drawText(const QRectF &box, int flags, const QString &text)
    {
        m_canvas->drawText(box, flags, text, *m_font, m_colour);
    }

    // What a text column can give up for the totals.
    double roomIn(int c, double pad) const
    {
        const TReportColumn &col = m_layout.columns.at(c);
        if (col.isNumber() || col.isDate() || col.total != TReportColumn::Total::None)
            return 0;
        // A column gives up at most half its width, and less if one of its listed words needs
        // more. A column of 100 whose longest word takes 70 with the padding can give 30.
        double keep = m_columnW[c] / 2;
        for (const QString &words : col.values)
            keep = std::max(keep, m_bodyMetrics->horizontalAdvance(words) + pad);
        return std::max(0.0, m_columnW[c] - keep);
    }

    double pt(double points) const { return points * m_unit; }

    // Room for a band of height h, on a new page when this one is full (a
    // band taller than a page still gets a page of its own).
    void need(double h)
    {
        // The second test recognises a page that holds no band yet; turning it would leave an
        // empty page behind. There is one test and no loop, so a band that fits nowhere cannot go
        // on making pages.
        if (m_y + h <= m_bodyBottom || m_y <= m_bodyTop)
            return;
        nextPage();
    }

    void nextPage()
    {
        // The footer is drawn before the number goes up, as both its text and the painting test
        // depend on the current page.
        finishPage();
        ++m_page;
        // A canvas begins with a page ready, so a new one is asked for only between two painted
        // pages. For pages 3 to 5, reaching page 3 asks for none, reaching 4 and 5 asks for one
        // each, and reaching 6 asks for none.
        if (painting() && m_pagesPainted > 0)
            m_canvas->newPage();
        startPage();
    }

    void startPage()
    {
        if (m_page == 0)
            m_page = 1;
        // The footer takes the last 12 points of the page, and the 6 above it stay free between
        // the bands and the footer's line.
        m_bodyBottom = m_height - pt(18);
        double y = 0;
        if (painting()) {
            setPen(Qt::black);
            setFont(m_fonts.title);
            const double titleH = QFontMetricsF(m_fonts.title, m_device).height();
            // The report's title and the printing details share this line, one aligned to each
            // side.
            drawText(QRectF(0, y, m_width, titleH), Qt::AlignLeft | Qt::AlignVCenter,
                     m_layout.title);
            setFont(m_fonts.header);
            drawText(QRectF(0, y, m_width, titleH), Qt::AlignRight | Qt::AlignVCenter,
                     m_doc.printedText());
            y += titleH + pt(2);
            const QString branch = m_doc.branchText();
            if (!branch.isEmpty()) {
                drawText(QRectF(0, y, m_width, m_lineHeader), Qt::AlignLeft | Qt::AlignVCenter,
                         branch);
                y += m_lineHeader;
            }
            const QString filter = m_doc.filterText();
            if (!filter.isEmpty()) {
                const QRectF box(0, y, m_width, m_lineHeader * 2);
                drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, filter);
                y += m_lineHeader * 2;
            }
            m_canvas->drawLine(QPointF(0, y + pt(1)), QPointF(m_width, y + pt(1)), Qt::black,
                               pt(0.8));
            y += pt(3);
        } else {
            // A page that is not painted reserves its header from the layout's settings, without
            // building the texts. Where this ends decides how many rows the page holds.
            y += QFontMetricsF(m_fonts.title, m_device).height() + pt(2);
            if (!m_layout.branchParam.isEmpty())
                y += m_lineHeader;
            if (!m_layout.filter.isEmpty())
                y += m_lineHeader * 2;
            y += pt(3);
        }
        m_bodyTop = y;
        m_y = y;
        // Drawn ahead of the repeated group headings, so that the column titles stand at the top
        // of each table page.
        if (!m_onChart)
            headings();
        // Rows of a group that goes on from the page before come under its
        // heading again.
        for (int g = 0; g < m_openGroups; ++g)
            groupHeading(g,
                         m_doc.expand(m_layout.groups.at(g).header, m_row)
                             + QStringLiteral(" (continuação)"));
    }

    void headings()
    {
        // Two lines, so titles wrap instead of being cut.
        const double h = m_lineBody * 2.1;
        if (painting()) {
            m_canvas->fillRect(QRectF(0, m_y, m_width, h), QColor(0xe4, 0xe9, 0xf2));
            setPen(Qt::black);
            setFont(m_fonts.bold);
            const double pad = pt(2);
            for (int c = 0; c < m_layout.columns.size(); ++c)
                drawText(QRectF(m_columnX[c] + pad, m_y, m_columnW[c] - 2 * pad, h),
                         alignOf(c) | Qt::AlignVCenter | Qt::TextWordWrap,
                         m_layout.columns.at(c).title);
        }
        m_y += h;
        // Moved below the titles so that a page holding nothing but them still counts as empty in
        // need().
        m_bodyTop = m_y;
    }

    void finishPage()
    {
        if (painting()) {
            setFont(m_fonts.small);
            const QRectF footer(0, m_height - pt(12), m_width, pt(12));
            m_canvas->drawLine(footer.topLeft(), footer.topRight(), Qt::gray, pt(0.5));
            setPen(Qt::black);
            drawText(footer, Qt::AlignLeft | Qt::AlignVCenter,
                     m_layout.code + QStringLiteral(" - ") + m_layout.name);
            // The total comes from the counting pass and covers the whole report, so printing
            // pages 3 to 5 of 20 still shows "3 de 20".
            drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                     QStringLiteral("Página %1 de %2").arg(m_page).arg(m_totalPages));
            // Tells nextPage() that the canvas's first page has been used.
            ++m_pagesPainted;
        }
    }

    Qt::Alignment alignOf(int c) const
    {
        switch (m_layout.columns.at(c).align) {
        case TReportColumn::Align::Center:
            return Qt::AlignHCenter;
        case TReportColumn::Align::Right:
            return Qt::AlignRight;
        case TReportColumn::Align::Left:
            break;
        }
        return Qt::AlignLeft;
    }

    // A text too wide for its column is cut with an ellipsis; a figure is
    // never cut (a cut number reads as another), nor drawn over the column
    // beside: it takes a smaller font.
    enum class Fit { Elide, Shrink };

    // Draws one line of text in a column, shaped through the cache. The current font must be the
    // body or the bold one, since its boldness alone chooses the glyphs and metrics used here.
    void drawCell(const QString &text, int c, double y, double h, Qt::Alignment align, Fit fit)
    {
        const double pad = pt(2);
        const QRectF box(m_columnX[c] + pad, y, m_columnW[c] - 2 * pad, h);
        const bool bold = m_font->bold();
        const QFont &font = bold ? m_fonts.bold : m_fonts.body;
        const int fontKey = bold ? 1 : 0;
        const ShapedTexts::Shaped *shaped = &m_shaped.get(text, font, fontKey, m_device);
        const QString *shown = &text;
        // Figures leave before the cut is looked up, so a number never reaches the ellipsis below.
        if (shaped->width > box.width() && fit == Fit::Shrink) {
            drawShrunk(text, box, align);
            return;
        }
        if (shaped->width > box.width()) {
            // A column's width is the same on every page, so a cut is made
            // once for each text that repeats (managers); bounded as above.
            const std::pair<QString, int> key { text, c * 2 + fontKey };
            auto cut = m_cuts.constFind(key);
            if (cut == m_cuts.cend()) {
                // Cleared before the insertion and not after it, because the entry found or added
                // is still read below.
                if (m_cuts.size() >= 4096)
                    m_cuts.clear();
                // Metrics made once: building them per cell costs more than the text.
                const QFontMetricsF &fm = bold ? *m_boldMetrics : *m_bodyMetrics;
                cut = m_cuts.insert(key, fm.elidedText(text, Qt::ElideRight, box.width()));
            }
            // The cut text is shaped on its own, so the alignment below works with its width and
            // not with that of the full text.
            shaped = &m_shaped.get(*cut, font, fontKey, m_device);
            shown = &*cut;
        }
        double x = box.left();
        if (align & Qt::AlignRight)
            x = box.right() - shaped->width;
        else if (align & Qt::AlignHCenter)
            x = box.left() + (box.width() - shaped->width) / 2;
        const QFontMetricsF &fm = bold ? *m_boldMetrics : *m_bodyMetrics;
        // Centres ascent and descent together in the row. With the top at 100, height 20, ascent
        // 12 and descent 4 the baseline is at 114, which leaves 2 above and 2 below the text.
        const double baseline = box.top() + (box.height() + fm.ascent() - fm.descent()) / 2;
        for (const QGlyphRun &run : shaped->runs)
            m_canvas->drawGlyphRun(QPointF(x, baseline - shaped->ascent), run, *shown, m_colour);
    }

    // Finds a size at which the figure fits by measuring and scaling. The result is drawn as text
    // and not kept in the shaped texts, whose keys know only the two regular fonts.
    void drawShrunk(const QString &text, const QRectF &box, Qt::Alignment align)
    {
        const QFont &font = *m_font;
        QFont smaller = font;
        double size = font.pointSizeF();
        // Hinting keeps widths from scaling exactly with the size.
        for (int i = 0; i < 4; ++i) {
            const double width = QFontMetricsF(smaller, m_device).horizontalAdvance(text);
            // A column without any width cannot be fitted, so its text keeps the size it has.
            if (width <= box.width() || box.width() <= 0)
                break;
            // The 2 % taken off allows for widths that do not shrink evenly, so one step is often
            // enough: 7 points, 70 wide in a box of 50, become 7 x 50 / 70 x 0.98 = 4.9. The size
            // never goes below 1 point.
            size = std::max(1.0, size * box.width() / width * 0.98);
            smaller.setPointSizeF(size);
        }
        m_canvas->drawText(box, align | Qt::AlignVCenter, text, smaller, m_colour);
    }

    Fit fitOf(int c) const { return m_layout.columns.at(c).isNumber() ? Fit::Shrink : Fit::Elide; }

    void detail(qsizetype r)
    {
        // Asked for before anything is drawn, so the stripe and the cells land on the same page.
        need(m_lineBody);
        if (painting()) {
            // Counted from the last group heading, which sets it back to 0, so the first row under
            // a heading is plain and the second shaded.
            if (++m_stripe % 2 == 0)
                m_canvas->fillRect(QRectF(0, m_y, m_width, m_lineBody), QColor(0xf5, 0xf5, 0xf5));
            setFont(m_fonts.body);
            for (int c = 0; c < m_layout.columns.size(); ++c) {
                const TReportColumn &col = m_layout.columns.at(c);
                const QColor colour = m_doc.cellColour(r, col);
                setPen(colour.isValid() ? colour : QColor(Qt::black));
                drawCell(m_doc.cellText(r, col), c, m_y, m_lineBody, alignOf(c), fitOf(c));
            }
        }
        m_y += m_lineBody;
    }

    void groupHeader(int g, qsizetype r)
    {
        const QString text = m_doc.expand(m_layout.groups.at(g).header, r);
        m_openGroups = g; // a new page here repeats the outer headings only
        if (!text.isEmpty()) {
            // The heading takes 1.4 lines and the first row 1, which makes the 2.4 asked for.
            need(m_lineBody * 2.4); // never a header alone at the foot of a page
            groupHeading(g, text);
        }
        // From here on a new page repeats this group's heading too, until its footer is out.
        m_openGroups = g + 1;
    }

    void groupHeading(int g, const QString &text)
    {
        if (text.trimmed().isEmpty())
            return;
        const double h = m_lineBody * 1.4;
        if (painting()) {
            setFont(m_fonts.bold);
            setPen(QColor(0x1f, 0x3b, 0x6e));
            // Each level is set in by 8 points more, so level 0 starts at 2 points and level 2 at
            // 18.
            drawText(QRectF(pt(2) + g * pt(8), m_y, m_width, h), Qt::AlignLeft | Qt::AlignBottom,
                     text);
        }
        m_y += h;
        m_stripe = 0;
    }

    // A line of totals: label on the left, each total under its column.
    void totalsLine(const QString &label, const Totals &t, bool grand)
    {
        const double h = m_lineBody * 1.3;
        need(h);
        // The label takes the columns before the first sum; a count there
        // is in the label already.
        int firstTotal = int(m_layout.columns.size());
        for (int c = 0; c < m_layout.columns.size(); ++c) {
            if (m_layout.columns.at(c).total == TReportColumn::Total::Sum) {
                firstTotal = c;
                break;
            }
        }
        QStringList figures;
        for (int c = 0; c < m_layout.columns.size(); ++c) {
            const TReportColumn &col = m_layout.columns.at(c);
            QString figure;
            if (col.total == TReportColumn::Total::Sum)
                figure = TReportDocument::formatNumber(col, t.sums[c]);
            else if (col.total == TReportColumn::Total::Count && c >= firstTotal)
                figure = QString::number(t.counts[c]);
            if (!figure.isEmpty())
                m_totalWidth[c]
                    = std::max(m_totalWidth[c], m_boldMetrics->horizontalAdvance(figure));
            figures << figure;
        }
        if (painting()) {
            m_canvas->drawLine(QPointF(0, m_y), QPointF(m_width, m_y), grand ? Qt::black : Qt::gray,
                               pt(grand ? 0.8 : 0.5));
            setPen(Qt::black);
            setFont(m_fonts.bold);
            const double labelWidth
                = firstTotal < m_columnX.size() ? m_columnX[firstTotal] : m_width;
            const QString counted
                = QStringLiteral("%1 (%2 %3)")
                      .arg(label)
                      .arg(t.count)
                      .arg(t.count == 1 ? QStringLiteral("linha") : QStringLiteral("linhas"));
            // The label ends where the first summed column begins and is cut there, so it cannot
            // run into the figure.
            drawText(QRectF(pt(2), m_y, labelWidth - pt(4), h), Qt::AlignLeft | Qt::AlignVCenter,
                     m_boldMetrics->elidedText(counted, Qt::ElideRight, labelWidth - pt(4)));
            for (int c = 0; c < m_layout.columns.size(); ++c) {
                if (!figures.at(c).isEmpty())
                    drawCell(figures.at(c), c, m_y, h, alignOf(c), Fit::Shrink);
            }
        }
        m_y += h;
    }

    void groupFooter(int g, const Totals &t, qsizetype lastRow)
    {
        const QString text = m_doc.expand(m_layout.groups.at(g).footer, lastRow);
        if (!text.isEmpty())
            totalsLine(text, t, false);
        // Lowered only after the line of totals: if that line starts a new page, the group is
        // still open and its heading is repeated above its total.
        m_openGroups = g;
        // A small gap after the group, taken even when it has no footer text.
        m_y += m_lineBody * 0.3;
    }

    void grandTotal() { totalsLine(m_layout.totalLabel, m_grand, true); }

    // --- chart -------------------------------------------------------------

    TReportResult runChart(const TReportProgress &progress)
    {
        // The first panel decides for the whole chart whether it is drawn as lines or as bars, so
        // there must be at least one.
        if (m_layout.chart.panels.first().lines)
            return runLines(progress);
        const TReportChart &chart = m_layout.chart;
        const qsizetype rows = m_chartDoc->rowCount();
        const int category = m_chartDoc->fieldIndex(chart.category);
        // One scale per panel, over every row, so pages compare.
        QList<double> maxima;
        for (const TReportChartPanel &panel : chart.panels) {
            double m = 0;
            for (const TReportChartSeries &s : panel.series) {
                const int f = m_chartDoc->fieldIndex(s.field);
                for (qsizetype r = 0; r < rows; ++r) {
                    const Variant v = m_chartDoc->value(r, f);
                    // Nulls, texts and values that are not finite are left out, as a single
                    // infinity would flatten every other bar.
                    if (!v.isNull() && !v.isString() && std::isfinite(v.toFloat()))
                        m = std::max(m, v.toFloat());
                }
            }
            // A panel without a positive value gets 1, which keeps the bars' division by the
            // maximum valid.
            maxima << (m > 0 ? m : 1);
        }
        const double gap = pt(10);
        const int panels = int(chart.panels.size());
        // The panels share what the gaps leave: two panels on a width of 520 with a gap of 10 get
        // 255 each.
        const double panelW = (m_width - gap * (panels - 1)) / panels;
        const double labelW = std::min(panelW * 0.32, pt(150));
        const double barH = m_lineBody * 0.8;
        qsizetype maxSeries = 1;
        for (const TReportChartPanel &panel : chart.panels)
            maxSeries = std::max(maxSeries, panel.series.size());
        // The panel with the most series sets the height for all, so that a row's bars stay level
        // across the panels.
        const double rowH = barH * maxSeries + pt(5);
        const double legendH = m_lineBody * 2.4;

        qsizetype r = 0;
        for (;;) {
            // Legends and titles at the top of each page.
            if (painting()) {
                for (int i = 0; i < panels; ++i)
                    drawLegend(chart.panels.at(i), i * (panelW + gap), panelW);
            }
            m_y += legendH;
            const double top = m_y;
            // Without rows the page keeps its titles and legends and gets no bars.
            if (rows == 0)
                break;
            qsizetype onPage = 0;
            // The first row of a page is placed even if it is too tall for it, so each page takes
            // at least one row and the loop comes to an end.
            while (r < rows && (m_y + rowH <= m_bodyBottom || onPage == 0)) {
                if (painting()) {
                    for (int i = 0; i < panels; ++i)
                        drawBars(chart.panels.at(i), r, barLabel(r, category), maxima.at(i),
                                 i * (panelW + gap), panelW, labelW, barH);
                }
                m_y += rowH;
                ++r;
                ++onPage;
            }
            if (painting()) {
                for (int i = 0; i < panels; ++i) {
                    const double x = i * (panelW + gap) + labelW;
                    // The bars' base line is drawn after the rows, when it is known how far down
                    // they reach.
                    m_canvas->drawLine(QPointF(x, top), QPointF(x, m_y), Qt::gray, pt(0.5));
                }
            }
            if (progress && !progress(r, rows))
                return TReportResult::Cancelled;
            if (r >= rows)
                break;
            // The legends drawn above are not part of startPage(), so the loop draws them again on
            // the new page.
            nextPage();
        }
        finishPage();
        return TReportResult::Done;
    }

    // Line panels one above the other on one page, every row a point.
    TReportResult runLines(const TReportProgress &progress)
    {
        const TReportChart &chart = m_layout.chart;
        const qsizetype panels = chart.panels.size();
        const double gap = pt(10);
        // What is left of the page after the gaps, in equal parts. The rows do not count here:
        // more of them only bring the points closer together, so the chart keeps to one page.
        const double panelH = (m_bodyBottom - m_y - gap * double(panels - 1)) / double(panels);
        for (const TReportChartPanel &panel : chart.panels) {
            if (painting())
                drawLines(panel, m_y, panelH);
            m_y += panelH + gap;
        }
        finishPage();
        const qsizetype rows = m_chartDoc->rowCount();
        if (progress && !progress(rows, rows))
            return TReportResult::Cancelled;
        return TReportResult::Done;
    }

    // Draws without testing painting(), so it may be called only for a painted page. The legend is
    // placed at the current position and not at top, so both must be the same, as they are in
    // runLines().
    void drawLines(const TReportChartPanel &panel, double top, double h)
    {
        drawLegend(panel, 0, m_width);
        const qsizetype rows = m_chartDoc->rowCount();
        const int category = m_chartDoc->fieldIndex(m_layout.chart.category);
        const double axisW = pt(36);
        const double labelH = m_lineBody * 2.2; // a label takes two lines at most
        // Leaves 2.4 lines for the title and legend and 1.5 more, so that figures above the
        // highest points stay clear of them.
        const double plotTop = top + m_lineBody * 2.4 + m_lineBody * 1.5;
        const QRectF plot(axisW, plotTop, std::max(0.0, m_width - axisW - pt(8)),
                          std::max(0.0, top + h - labelH - pt(4) - plotTop));
        QList<int> fields;
        for (const TReportChartSeries &s : panel.series)
            fields << m_chartDoc->fieldIndex(s.field);
        // Nothing for a null, a text or a value that is not finite, so that the scale and the
        // lines leave out the same points.
        const auto number = [&](qsizetype r, int f) -> std::optional<double> {
            const Variant &v = m_chartDoc->value(r, f);
            if (v.isNull() || v.isString() || !std::isfinite(v.toFloat()))
                return std::nullopt;
            return v.toFloat();
        };
        // A trend: the scale spans the values, with a margin.
        double lo = 0, hi = 0;
        bool any = false;
        for (qsizetype r = 0; r < rows; ++r) {
            for (int f : fields) {
                if (const auto v = number(r, f)) {
                    lo = any ? std::min(lo, *v) : *v;
                    hi = any ? std::max(hi, *v) : *v;
                    any = true;
                }
            }
        }
        // Equal values would give a span of 0 and a division by it in yOf. For a line that stays
        // at 50 the spread is taken as 10, and the scale runs from 48.5 to 51.5.
        const double spread = hi - lo > 1e-9 ? hi - lo : std::max(std::abs(hi), 1.0) * 0.2;
        // With values from 0 to 100 the scale runs from -15 to 115, so no point lies on the edge
        // of the plot.
        lo -= spread * 0.15;
        hi += spread * 0.15;
        const auto yOf
            = [&](double v) { return plot.bottom() - plot.height() * (v - lo) / (hi - lo); };
        setFont(m_fonts.body);
        for (int k = 0; k <= 4; ++k) {
            // Five grid lines at equal steps. A scale from -15 to 115 gets -15, 17.5, 50, 82.5 and
            // 115, so the labels need not be round numbers.
            const double v = lo + (hi - lo) * k / 4;
            const double y = yOf(v);
            m_canvas->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y),
                               QColor(0xd8, 0xd8, 0xd8), pt(0.4));
            setPen(Qt::black);
            drawText(QRectF(0, y - m_lineBody / 2, axisW - pt(4), m_lineBody),
                     Qt::AlignRight | Qt::AlignVCenter, FormatFloat(panel.format, v));
        }
        m_canvas->drawLine(plot.bottomLeft(), plot.bottomRight(), Qt::gray, pt(0.5));
        m_canvas->drawLine(plot.topLeft(), plot.bottomLeft(), Qt::gray, pt(0.5));
        const double slot = rows > 0 ? plot.width() / double(rows) : plot.width();
        // Each point stands in the middle of its slot, not on its edge: four rows on a plot 400
        // wide are at 50, 150, 250 and 350 from its left side.
        const auto xOf = [&](qsizetype r) { return plot.left() + slot * (double(r) + 0.5); };
        setPen(Qt::black);
        for (qsizetype r = 0; r < rows; ++r)
            drawText(QRectF(xOf(r) - slot / 2, plot.bottom() + pt(2), slot, labelH),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, barLabel(r, category));
        for (qsizetype s = 0; s < panel.series.size(); ++s) {
            const QColor &colour = panel.series.at(s).colour;
            std::optional<QPointF> previous;
            for (qsizetype r = 0; r < rows; ++r) {
                const auto v = number(r, fields.at(s));
                if (!v) {
                    previous.reset(); // a gap, not a line over a missing value
                    continue;
                }
                const QPointF p(xOf(r), yOf(*v));
                if (previous)
                    m_canvas->drawLine(*previous, p, colour, pt(1.2));
                // Half the side of the square marker. A point between two missing values has no
                // line on either side, so the marker is all that shows it.
                const double m = pt(1.8);
                m_canvas->fillRect(QRectF(p.x() - m, p.y() - m, 2 * m, 2 * m), colour);
                // The first series' figures above its points, the others' below.
                const QRectF box = s == 0
                    ? QRectF(p.x() - slot / 2, p.y() - m - m_lineBody, slot, m_lineBody)
                    : QRectF(p.x() - slot / 2, p.y() + m, slot, m_lineBody);
                setPen(colour);
                drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, FormatFloat(panel.format, *v));
                previous = p;
            }
        }
    }

    // Draws the title with the row of colour keys under it, starting at the current position. It
    // does not move that position, so the callers leave the 2.4 lines themselves.
    void drawLegend(const TReportChartPanel &panel, double x, double w)
    {
        setPen(Qt::black);
        setFont(m_fonts.bold);
        drawText(QRectF(x, m_y, w, m_lineBody * 1.2), Qt::AlignLeft | Qt::AlignVCenter,
                 panel.title);
        setFont(m_fonts.body);
        double lx = x;
        const double ly = m_y + m_lineBody * 1.2;
        for (const TReportChartSeries &s : panel.series) {
            m_canvas->fillRect(QRectF(lx, ly + m_lineBody * 0.2, pt(10), m_lineBody * 0.6),
                               s.colour);
            lx += pt(13);
            // Each key is placed after the measured width of the label before it. They all stay on
            // one line, however many series there are.
            const double tw = QFontMetricsF(m_fonts.body, m_device).horizontalAdvance(s.label);
            drawText(QRectF(lx, ly, tw + pt(2), m_lineBody), Qt::AlignLeft | Qt::AlignVCenter,
                     s.label);
            lx += tw + pt(12);
        }
    }

    // Namesakes are told apart by the label, which may name the code too.
    QString barLabel(qsizetype r, int category) const
    {
        // The label's pattern comes from the report's layout, but it is filled in from the rows
        // the chart draws, which may belong to another document.
        const QString &label = m_layout.chart.label;
        return label.isEmpty() ? m_chartDoc->value(r, category).toString()
                               : m_chartDoc->expand(label, r);
    }

    void drawBars(const TReportChartPanel &panel, qsizetype r, const QString &label, double maximum,
                  double x, double w, double labelW, double barH)
    {
        setFont(m_fonts.body);
        setPen(Qt::black);
        const double rowH = barH * panel.series.size();
        drawText(QRectF(x, m_y, labelW - pt(4), rowH), Qt::AlignRight | Qt::AlignVCenter,
                 m_bodyMetrics->elidedText(label, Qt::ElideRight, labelW - pt(4)));
        const double valueW = pt(48);
        // Room for the figure is kept free beside the longest bar, so a bar at the panel's maximum
        // does not push its number off the panel.
        const double barRoom = std::max(0.0, w - labelW - valueW);
        double y = m_y;
        for (const TReportChartSeries &s : panel.series) {
            const Variant v = m_chartDoc->value(r, m_chartDoc->fieldIndex(s.field));
            const double d = v.isNull() || v.isString() ? 0 : v.toFloat();
            // With a maximum of 200 and 300 of room, a value of 50 gets a bar of 75. A value that
            // is negative or not finite gets no length, but its figure is still written.
            const double len = std::isfinite(d) && d > 0 ? barRoom * d / maximum : 0;
            m_canvas->fillRect(QRectF(x + labelW, y + barH * 0.1, len, barH * 0.8), s.colour);
            setPen(Qt::black);
            drawText(QRectF(x + labelW + len + pt(2), y, valueW, barH),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     v.isNull() ? QString() : FormatFloat(panel.format, d));
            y += barH;
        }
    }

    const TReportDocument &m_doc;
    // Stays declared before m_onChart, whose initialiser reads it: members are initialised in the
    // order of their declaration.
    const TReportLayout &m_layout;
    QPagedPaintDevice *m_device;
    TReportCanvas *m_canvas;
    const QFont *m_font = nullptr;
    QColor m_colour = Qt::black;
    int m_totalPages;
    int m_firstPage;
    int m_lastPage;
    Fonts m_fonts;
    // The report itself until the chart's page begins, then the document that page brings with it,
    // if there is one.
    const TReportDocument *m_chartDoc; // the rows the chart draws
    bool m_onChart; // the pages draw the chart, without the column titles
    std::optional<QFontMetricsF> m_bodyMetrics, m_boldMetrics;
    ShapedTexts m_shaped;
    QHash<std::pair<QString, int>, QString> m_cuts; // (text, column and font): the cut text
    double m_width = 0, m_height = 0, m_unit = 1;
    double m_lineBody = 10, m_lineHeader = 10;
    double m_y = 0, m_bodyTop = 0, m_bodyBottom = 0;
    int m_page = 0;
    // Only pages that were drawn count here, while m_page counts those that were passed over too.
    int m_pagesPainted = 0;
    int m_stripe = 0;
    int m_openGroups = 0; // group levels whose heading is out and footer not yet
    qsizetype m_row = 0; // the row the group texts are expanded from
    QList<double> m_columnX, m_columnW;
    QList<double> m_totalWidth; // the widest total met, per column
    QList<int> m_fieldOfColumn;
    Totals m_grand;
};

} // namespace

TReportRenderer::TReportRenderer(const TReportDocument &document)
    : m_doc(document)
{ }

int TReportRenderer::pageCount(QPagedPaintDevice *device) const
{
    // Without a canvas and with an empty range nothing is drawn, but the whole report is still
    // laid out, so this takes a full pass over the rows.
    Pass pass(m_doc, device, nullptr, 0, 0, -1);
    pass.run({});
    return pass.pages();
}

TReportResult TReportRenderer::render(QPagedPaintDevice *device, QPainter *painter,
                                      const TReportProgress &progress) const
{
    // The upper end is only a ceiling; the overload that does the work brings it down to the
    // number of pages.
    return render(device, painter, 1, INT_MAX, progress);
}

TReportResult TReportRenderer::render(QPagedPaintDevice *device, QPainter *painter, int firstPage,
                                      int lastPage, const TReportProgress &progress) const
{
    // Lives on the stack for the length of the call, which is enough because the pass does not
    // outlast it.
    TReportPainterCanvas canvas(device, painter);
    return render(device, &canvas, firstPage, lastPage, progress);
}

TReportResult TReportRenderer::render(QPagedPaintDevice *device, TReportCanvas *canvas,
                                      int firstPage, int lastPage,
                                      const TReportProgress &progress) const
{
    // Columns do not change the pages: rows take one line whatever the width.
    Pass count(m_doc, device, nullptr, 0, 0, -1);
    // Runs without a progress function, so cancelling is possible only from the second pass on.
    count.run({});
    const int pages = count.pages();
    // A second pass is needed because the first footer already names the last page. It goes
    // through all the rows even for a few pages, which keeps page numbers, totals and open groups
    // right for them; the range only limits what is drawn.
    Pass pass(m_doc, device, canvas, pages, std::max(1, firstPage), std::min(lastPage, pages),
              count.widened());
    return pass.run(progress);
}
