/*
 * Writes a PDF straight to a QIODevice, page by page. Drawing calls append operators to the
 * content of the open page, which newPage or finish compresses and writes, so memory holds one
 * page at a time. Fonts wait for finish, because the glyphs used and their characters are known
 * only after the last page; then follow the shared resources, the page tree, the catalog, the
 * document information and the offset table. Objects 1 to 4 are reserved at the start so that
 * pages can refer to them before they are written. The constructor opens the first page, and
 * finish is the last call.
 */
#include "reportpdfwriter.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QIODevice>
#include <QPainterPath>
#include <QRawFont>
#include <QTextLayout>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

// --- numbers and bytes ------------------------------------------------------

// A coordinate with at most two decimals (a hundredth of a device pixel).
void putNumber(QByteArray &out, double v)
{
    // PDF has no way to write infinity or NaN.
    if (!std::isfinite(v))
        v = 0;
    char buf[32];
    // to_chars ignores the locale, so the decimal separator is a point, as PDF requires.
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2).ptr;
    const char *last = end;
    // Two decimals are present at this point, so stripping zeros stops at the decimal point at the
    // latest: 12.50 becomes 12.5, and 100.00 becomes 100, not 1.
    while (last > buf && last[-1] == '0')
        --last;
    if (last > buf && last[-1] == '.')
        --last;
    // A tiny negative value is rounded to "-0.00" and stripped to "-0"; it is written as plain 0.
    if (last == buf || (last - buf == 2 && buf[0] == '-' && buf[1] == '0'))
        out += '0';
    else
        out.append(buf, last - buf);
}

void putInt(QByteArray &out, long long v)
{
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    out.append(buf, end - buf);
}

// A reference to object id: "12 0 R".
void putRef(QByteArray &out, int id)
{
    putInt(out, id);
    out += " 0 R";
}

// Four hex digits of the low 16 bits, the form used for glyph numbers and UTF-16 units.
void putHex4(QByteArray &out, unsigned v)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    const char four[4]
        = { digits[(v >> 12) & 15], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15] };
    out.append(four, 4);
}

void putColour(QByteArray &out, QRgb rgb)
{
    const auto channel = [&out](int c) {
        // Three decimals keep every 8-bit value apart.
        char buf[16];
        const auto end
            = std::to_chars(buf, buf + sizeof buf, c / 255.0, std::chars_format::fixed, 3).ptr;
        out.append(buf, end - buf);
        out += ' ';
    };
    // Each number ends in a space, so the caller adds the operator directly: 192, 0, 0 gives
    // "0.753 0.000 0.000 " and then "rg" or "RG".
    channel(qRed(rgb));
    channel(qGreen(rgb));
    channel(qBlue(rgb));
}

// A text string of the document's information: UTF-16 with a byte order mark.
QByteArray textString(const QString &text)
{
    QByteArray out("<FEFF");
    // UTF-16 units go out one by one, so a surrogate pair needs no special case, and hex needs no
    // escaping: "Olá" gives <FEFF004F006C00E1>.
    for (QChar c : text)
        putHex4(out, c.unicode());
    return out + '>';
}

// Font tables are big-endian. A read outside the table gives 0 instead of touching other memory,
// and addFont relies on this when a table is missing.
quint16 u16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint16((uchar(b[at]) << 8) | uchar(b[at + 1]));
}

qint16 s16(const QByteArray &b, qsizetype at)
{
    return qint16(u16(b, at));
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return (quint32(u16(b, at)) << 16) | u16(b, at + 2);
}

void put16(QByteArray &b, quint16 v)
{
    b += char(v >> 8);
    b += char(v & 0xff);
}

void put32(QByteArray &b, quint32 v)
{
    put16(b, quint16(v >> 16));
    put16(b, quint16(v & 0xffff));
}

// Unlike u16, this does not test the range: the two bytes must already exist.
void set16(QByteArray &b, qsizetype at, quint16 v)
{
    b[at] = char(v >> 8);
    b[at + 1] = char(v & 0xff);
}

void set32(QByteArray &b, qsizetype at, quint32 v)
{
    set16(b, at, quint16(v >> 16));
    set16(b, at + 2, quint16(v & 0xffff));
}

// The checksum TrueType defines: the sum of big-endian 32-bit words, wrapping on overflow. A last
// word that is too short counts as if filled with zeros, so the bytes 00 01 00 add 0x00010000.
quint32 tableChecksum(const QByteArray &b)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < b.size(); i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < b.size() ? uchar(b[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

// --- the font file, cut down to the glyphs used ---------------------------

// The TrueType outlines of the glyphs marked in keep (and of the glyphs
// they are built from), every other glyph left empty, so glyph numbers stay
// as they are and the text refers to glyphs by number. Empty when the font
// has no TrueType outlines.
QByteArray cutFont(const QRawFont &raw, std::vector<char> keep)
{
    const QByteArray head = raw.fontTable("head");
    const QByteArray maxp = raw.fontTable("maxp");
    const QByteArray loca = raw.fontTable("loca");
    const QByteArray glyf = raw.fontTable("glyf");
    // The offsets read and patched below, up to byte 51 of head and byte 5 of maxp, lie within
    // these sizes.
    if (head.size() < 54 || maxp.size() < 6 || loca.isEmpty() || glyf.isEmpty())
        return {};
    const qsizetype glyphs = u16(maxp, 4);
    const bool longLoca = s16(head, 50) == 1;
    // The table holds one entry more than there are glyphs, because a glyph ends where the next
    // one starts.
    if (loca.size() < (glyphs + 1) * (longLoca ? 4 : 2))
        return {};
    // Short entries hold half the byte offset, hence the doubling: a stored 50 means byte 100.
    const auto offset = [&](qsizetype g) -> qsizetype {
        return longLoca ? qsizetype(u32(loca, g * 4)) : qsizetype(u16(loca, g * 2)) * 2;
    };
    // keep is the function's own copy, so the parts added below do not show in the caller's list
    // of used glyphs.
    keep.resize(size_t(glyphs), 0);
    if (glyphs > 0)
        keep[0] = 1; // .notdef
    // Composite glyphs take their parts along.
    std::vector<qsizetype> pending;
    for (qsizetype g = 0; g < glyphs; ++g)
        if (keep[size_t(g)])
            pending.push_back(g);
    // A work list: a part is marked before it is queued, so it enters once and a font whose parts
    // refer to each other in a circle still ends.
    while (!pending.empty()) {
        const qsizetype g = pending.back();
        pending.pop_back();
        qsizetype at = offset(g);
        const qsizetype end = std::min(offset(g + 1), glyf.size());
        // A glyph starts with a 10-byte header whose first field is negative for a composite.
        // Simple and empty glyphs have no parts to follow.
        if (end - at < 10 || s16(glyf, at) >= 0)
            continue;
        at += 10;
        for (int guard = 0; guard < 1024 && at + 4 <= end; ++guard) {
            const quint16 flags = u16(glyf, at);
            const quint16 part = u16(glyf, at + 2);
            if (part < glyphs && !keep[part]) {
                keep[part] = 1;
                pending.push_back(part);
            }
            // A part record is the flags, the part's number, two arguments of one or two bytes
            // each, and a scale of 0, 2, 4 or 8 bytes. Flags 0x0029 mean wide arguments, a single
            // scale and another part to come: 4 + 4 + 2 = 10 bytes.
            at += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008)
                at += 2;
            else if (flags & 0x0040)
                at += 4;
            else if (flags & 0x0080)
                at += 8;
            if (!(flags & 0x0020))
                break;
        }
    }
    QByteArray newGlyf, newLoca;
    for (qsizetype g = 0; g < glyphs; ++g) {
        // The start is noted before the data is added, so a dropped glyph gets the same offset as
        // its successor, which is how the table says "empty".
        put32(newLoca, quint32(newGlyf.size()));
        const qsizetype from = offset(g), to = std::min(offset(g + 1), glyf.size());
        if (keep[size_t(g)] && to > from) {
            newGlyf += glyf.mid(from, to - from);
            // Keeps the start of each outline on a multiple of four.
            while (newGlyf.size() % 4)
                newGlyf += '\0';
        }
    }
    put32(newLoca, quint32(newGlyf.size()));
    QByteArray newHead = head;
    // The checksum of the whole font is defined with this field at zero, so it must be cleared
    // before any sum is taken.
    set32(newHead, 8, 0); // checkSumAdjustment, set below
    // newLoca is written with 32-bit entries whatever form the font had, and head has to say so.
    set16(newHead, 50, 1); // long offsets

    struct Table
    {
        const char *tag;
        QByteArray data;
    };
    std::vector<Table> tables;
    // In the order of their tags, as the directory wants them.
    for (const char *tag :
         { "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep" }) {
        // Three tables are the rebuilt ones and the others are copied as they are. No character
        // map is included, because the text refers to glyphs by number.
        QByteArray data = qstrcmp(tag, "glyf") == 0 ? newGlyf
            : qstrcmp(tag, "loca") == 0             ? newLoca
            : qstrcmp(tag, "head") == 0             ? newHead
                                                    : raw.fontTable(tag);
        // Hinting tables such as "fpgm" are optional in a font; a missing one gets no directory
        // entry.
        if (!data.isEmpty())
            tables.push_back({ tag, std::move(data) });
    }
    const quint16 count = quint16(tables.size());
    // The directory header wants the largest power of two not above the table count, its logarithm
    // and the rest, in units of 16 bytes. Nine tables give 8 and 3, so the fields are 128, 3 and
    // 16.
    quint16 power = 1, log = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++log;
    }
    QByteArray font;
    put32(font, 0x00010000);
    put16(font, count);
    put16(font, quint16(power * 16));
    put16(font, log);
    put16(font, quint16(count * 16 - power * 16));
    // The first table follows the 12-byte header and the 16-byte entries: byte 156 with nine
    // tables.
    qsizetype at = 12 + 16 * count;
    qsizetype headAt = 0;
    for (const Table &t : tables) {
        font.append(t.tag, 4);
        put32(font, tableChecksum(t.data));
        put32(font, quint32(at));
        put32(font, quint32(t.data.size()));
        if (qstrcmp(t.tag, "head") == 0)
            headAt = at;
        // The directory gives the true length, but the next table starts on a multiple of four.
        // This sum must agree with the padding in the loop below, or the offsets point to the
        // wrong bytes.
        at += (t.data.size() + 3) / 4 * 4;
    }
    for (const Table &t : tables) {
        font += t.data;
        while (font.size() % 4)
            font += '\0';
    }
    // Comes last, as it covers the finished file: with this value in place the whole font adds up
    // to the constant the format prescribes.
    set32(font, headAt + 8, 0xB1B0AFBA - tableChecksum(font));
    return font;
}

// --- text laid out as QPainter::drawText lays it ---------------------------

struct LaidKey
{
    QString text;
    QFont font;
    int flags;
    // The size of the box but not its place, so the same text in equal boxes elsewhere shares one
    // layout.
    double width, height;
    bool operator==(const LaidKey &o) const
    {
        return flags == o.flags && width == o.width && height == o.height && text == o.text
            && font == o.font;
    }
};

size_t qHash(const LaidKey &k, size_t seed = 0)
{
    // Covers the same fields as operator==; a field added to one belongs in the other, or equal
    // keys could land in different places.
    return qHashMulti(seed, k.text, k.font, k.flags, k.width, k.height);
}

// The layout of one drawText: its runs, each at its place from the box's
// corner, and whether the text goes outside the box (and is cut by it, as
// the painter cuts it).
struct Laid
{
    QList<std::pair<QPointF, QGlyphRun>> runs;
    bool clip = false;
};

Laid layOut(const QRectF &box, int flags, const QString &text, const QFont &font,
            QPaintDevice *device)
{
    const bool wrap = flags & Qt::TextWordWrap;
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
    // Without wrapping, spaces at the end count in the line's width, which shifts right-aligned
    // and centred text.
    if (!wrap)
        option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    const double leading = QFontMetricsF(font, device).leading();
    double height = -leading, widest = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Without wrapping the width is far beyond any page, so the text is not broken for lack of
        // room. A negative box width is taken as 0.
        line.setLineWidth(wrap ? std::max(0.0, box.width()) : double(0x01000000));
        height += leading;
        height = std::ceil(height); // lines on whole pixels, as the painter puts them
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Text taller than its box gets a negative top when it is centred or bottom-aligned, and the
    // bounds test below then marks it for clipping.
    double top = 0;
    if (flags & Qt::AlignBottom)
        top = box.height() - height;
    else if (flags & Qt::AlignVCenter)
        top = (box.height() - height) / 2;
    Laid laid;
    double left = box.width();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        double x = 0;
        if (flags & Qt::AlignRight)
            x = box.width() - line.horizontalAdvance();
        else if (flags & Qt::AlignHCenter)
            x = (box.width() - line.horizontalAdvance()) / 2;
        left = std::min(left, x);
        // The runs already carry each line's height from setPosition; only the horizontal shift of
        // the line and the vertical shift of the block are added.
        for (const QGlyphRun &run : line.glyphRuns())
            laid.runs.append({ QPointF(x, top), run });
    }
    // Joins the leftmost start and the widest line, even if these are different lines, so the
    // bounds may be larger than the text but do not miss a part of it.
    const QRectF bounds(left, top, widest, height);
    laid.clip = !QRectF(0, 0, box.width(), box.height()).contains(bounds);
    return laid;
}

} // namespace

struct TPdfPageWriter::Private
{
    // One typeface as embedded in the file, whatever sizes it is drawn at. Its object number is
    // fixed on first use, and its contents are written by finish.
    struct Font
    {
        QRawFont raw;
        int id = 0; // the font's dictionary
        int index = 0; // its name in the pages' resources, /F<index>
        QByteArray name;
        bool outlines = false; // TrueType outlines that can be embedded
        double unitsPerEm = 1000;
        std::vector<int> widths; // per glyph, thousandths of the size
        // Marks the glyphs drawn as text; it decides which outlines, widths and characters
        // writeFont puts in the file.
        std::vector<char> used;
        // Per glyph: 0 not looked up yet, none, several (in ligatures), else the character.
        std::vector<char32_t> character;
        // Glyph number to text, for the glyphs whose entry in character is several.
        QHash<quint32, QString> ligatures;
    };
    // Remembers which Font a QRawFont of a given size belongs to. The pointer stays good because
    // fonts holds its entries by unique_ptr and drops none while drawing.
    struct Sized
    {
        QRawFont raw;
        Font *font;
        double size;
    };

    // Neither the output nor the metrics device is deleted here; both must outlive the drawing and
    // finish.
    QIODevice *out;
    QPaintDevice *metrics;
    Page page;
    int compression;
    QString title, creator, error;
    // Bytes handed to the output so far, counted from the constructor and not asked of the device.
    // The object table is built from it, so output has to go through write().
    qint64 offset = 0;
    std::vector<qint64> objects; // offset of each object by number - 1; 0 not yet written
    std::vector<int> pages;
    // content grows with the open page; packed is the buffer for compressed data, reused from
    // stream to stream.
    QByteArray content, packed;
    // The graphics state of the page being drawn, so it is set only when it changes.
    QRgb fill = 0, stroke = 0;
    double lineWidth = -1;
    const Font *currentFont = nullptr;
    double currentSize = 0;
    std::vector<std::unique_ptr<Font>> fonts;
    std::vector<Sized> sized; // the fonts at each size met
    QHash<LaidKey, Laid> laid;

    // Both lie above the last Unicode character, 0x10FFFF, so they cannot be confused with a real
    // one.
    static constexpr char32_t none = 0xFFFFFFFF, several = 0xFFFFFFFE;
    // These must match the numbers the constructor reserves, with resourcesId the last of them.
    static constexpr int catalogId = 1, infoId = 2, pagesId = 3, resourcesId = 4;

    // Reserves a number without writing anything, so that objects can refer to each other before
    // they exist. The first call gives 1, as PDF keeps 0 for itself.
    int newObject()
    {
        objects.push_back(0);
        return int(objects.size());
    }

    // The first error stays: later calls write nothing, so callers can go on and test once at the
    // end. A short write counts as an error.
    void write(const QByteArray &bytes)
    {
        if (!error.isEmpty())
            return;
        if (out->write(bytes) != bytes.size())
            error = out->errorString();
        offset += bytes.size();
    }

    // Notes where the object starts, so the object's bytes must be the next thing written. Objects
    // may appear in any order in the file.
    void beginObject(int id)
    {
        objects[size_t(id - 1)] = offset;
        QByteArray b;
        putInt(b, id);
        b += " 0 obj\n";
        write(b);
    }

    // A stream object, deflated.
    void writeStream(int id, const QByteArray &data, const QByteArray &extra = {})
    {
        // compressBound gives the largest size the data can take; compress2 then replaces size
        // with the real one, which is what /Length needs. extra is spliced into the dictionary and
        // brings its own leading space.
        uLongf size = compressBound(uLong(data.size()));
        packed.resize(qsizetype(size));
        if (compress2(reinterpret_cast<Bytef *>(packed.data()), &size,
                      reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()),
                      compression)
            != Z_OK) {
            if (error.isEmpty())
                error = QStringLiteral("falha ao compactar a página");
            return;
        }
        beginObject(id);
        QByteArray b("<< /Length ");
        putInt(b, qint64(size));
        b += " /Filter /FlateDecode" + extra + " >>\nstream\n";
        write(b);
        // Wraps the buffer without a copy; packed is not changed until the write has returned.
        write(QByteArray::fromRawData(packed.constData(), qsizetype(size)));
        write("\nendstream\nendobj\n");
    }

    void beginPage()
    {
        content.clear();
        // A PDF counts in points, 72 to the inch, from the bottom-left corner. The matrix scales
        // device pixels to points and turns the y axis round: at 1200 dpi a pixel is 0.06 points,
        // and with a height of 842 and an origin of 20, y = 0 lies at 822.
        const double k = 72.0 / page.dpi;
        content += "q ";
        putNumber(content, k);
        content += " 0 0 ";
        putNumber(content, -k);
        content += ' ';
        putNumber(content, page.origin.x());
        content += ' ';
        putNumber(content, page.size.height() - page.origin.y());
        content += " cm 2 J\n"; // square ends, as the painter's pen draws lines
        // A page starts with PDF's own defaults, black and a width of 1, and with no font. The
        // tracked state has to follow, or the first colour or font of the page would be taken as
        // already set.
        fill = qRgb(0, 0, 0);
        stroke = qRgb(0, 0, 0);
        lineWidth = 1;
        currentFont = nullptr;
        currentSize = 0;
    }

    // Closes the "q" of beginPage and writes the content before the page object that refers to it.
    // Of the page itself only the object number is kept, for the page tree.
    void endPage()
    {
        content += "Q\n";
        const int contentId = newObject();
        writeStream(contentId, content);
        const int pageId = newObject();
        beginObject(pageId);
        QByteArray b("<< /Type /Page /Parent ");
        putRef(b, pagesId);
        b += " /MediaBox [0 0 ";
        putNumber(b, page.size.width());
        b += ' ';
        putNumber(b, page.size.height());
        b += "] /Resources ";
        putRef(b, resourcesId);
        b += " /Contents ";
        putRef(b, contentId);
        b += " >>\nendobj\n";
        write(b);
        pages.push_back(pageId);
    }

    void setFill(const QColor &colour)
    {
        // rgb() leaves transparency out, so it has no part in the comparison or in the file.
        const QRgb rgb = colour.rgb();
        if (rgb == fill)
            return;
        fill = rgb;
        putColour(content, rgb);
        content += "rg\n";
    }

    void setStroke(const QColor &colour, double width)
    {
        // Colour and width are tracked apart, so a change of one does not write the other again.
        const QRgb rgb = colour.rgb();
        if (rgb != stroke) {
            stroke = rgb;
            putColour(content, rgb);
            content += "RG\n";
        }
        if (width != lineWidth) {
            lineWidth = width;
            putNumber(content, width);
            content += " w\n";
        }
    }

    Font *fontOf(const QRawFont &raw, double *size)
    {
        // A QRawFont includes its size, so one typeface at 9 and 12 pixels makes two entries here
        // that lead to the same Font.
        for (const Sized &s : sized) {
            if (s.raw == raw) {
                *size = s.size;
                return s.font;
            }
        }
        // Texts that shrink to fit bring fonts of many sizes: those go, the
        // first few (the page's own fonts) stay.
        if (sized.size() >= 64)
            sized.erase(sized.begin() + 8, sized.end());
        const QByteArray name = (raw.familyName() + QLatin1Char('-') + raw.styleName()).toLatin1();
        Font *font = nullptr;
        for (const auto &f : fonts) {
            // Matching by family and style is what lets different sizes share one embedded font.
            if (f->name == name)
                font = f.get();
        }
        if (!font)
            font = addFont(raw, name);
        *size = raw.pixelSize();
        sized.push_back({ raw, font, *size });
        return font;
    }

    Font *addFont(const QRawFont &raw, const QByteArray &name)
    {
        auto font = std::make_unique<Font>();
        font->raw = raw;
        font->name = name;
        font->index = int(fonts.size());
        font->id = newObject();
        const QByteArray head = raw.fontTable("head");
        const QByteArray hhea = raw.fontTable("hhea");
        const QByteArray hmtx = raw.fontTable("hmtx");
        const QByteArray maxp = raw.fontTable("maxp");
        // A missing table reads as 0, and the test below then turns embedding off for this font.
        const qsizetype glyphs = u16(maxp, 4);
        const qsizetype metrics = u16(hhea, 34);
        font->unitsPerEm = u16(head, 18);
        font->outlines = !raw.fontTable("glyf").isEmpty() && font->unitsPerEm > 0 && glyphs > 0
            && metrics > 0 && hmtx.size() >= metrics * 4;
        if (font->outlines) {
            font->widths.resize(size_t(glyphs));
            for (qsizetype g = 0; g < glyphs; ++g) {
                // The table may hold fewer widths than there are glyphs; the glyphs beyond it
                // share the last one. An advance of 1139 in a font of 2048 units gives 556
                // thousandths.
                const quint16 advance = u16(hmtx, std::min(g, metrics - 1) * 4);
                font->widths[size_t(g)] = int(std::lround(advance * 1000.0 / font->unitsPerEm));
            }
            font->used.assign(size_t(glyphs), 0);
            font->character.assign(size_t(glyphs), 0);
        }
        fonts.push_back(std::move(font));
        return fonts.back().get();
    }

    // The characters of the glyphs not met before, from the text they were
    // shaped from.
    void mapCharacters(Font &font, const QList<quint32> &glyphs, const QString &text)
    {
        bool unknown = false;
        for (quint32 g : glyphs) {
            if (g < font.used.size()) {
                // Marked before the early return, so glyphs of known characters are still kept in
                // the embedded font.
                font.used[g] = 1;
                unknown = unknown || font.character[g] == 0;
            }
        }
        if (!unknown)
            return;
        const QList<quint32> fromText = font.raw.glyphIndexesForString(text);
        // Glyphs and characters can be paired by position only when the two have the same length.
        if (fromText.size() == text.size()) {
            for (qsizetype i = 0; i < text.size(); ++i) {
                const quint32 g = fromText.at(i);
                // The first character found for a glyph stays. Surrogates are left out, because
                // half a pair is not a character.
                if (g != 0 && g < font.character.size() && font.character[g] == 0
                    && !text.at(i).isSurrogate())
                    font.character[g] = text.at(i).unicode();
            }
            mapLigatures(font, glyphs, fromText, text);
        }
        // Marks what could not be resolved, so it does not bring the search back for each later
        // text; such glyphs get no entry in the character table.
        for (quint32 g : glyphs)
            if (g < font.character.size() && font.character[g] == 0)
                font.character[g] = none;
    }

    // A glyph the characters' own glyphs do not give (a ligature: "fi")
    // stands for the characters between its neighbours' in the text.
    static void mapLigatures(Font &font, const QList<quint32> &glyphs,
                             const QList<quint32> &fromText, const QString &text)
    {
        const auto find = [&](quint32 g, qsizetype from) {
            for (qsizetype i = std::max<qsizetype>(from, 0); i < fromText.size(); ++i)
                if (fromText.at(i) == g)
                    return i;
            return qsizetype(-1);
        };
        qsizetype at = -1; // where the last glyph placed was found in the text
        // With "fim" shaped as the glyphs fi and m, fi is unknown and m is found at 2. Nothing was
        // placed before it, so from is 2 - 2 = 0 and fi stands for the text from 0 to 2.
        for (qsizetype j = 0; j < glyphs.size(); ++j) {
            const quint32 g = glyphs.at(j);
            if (g >= font.character.size())
                continue;
            if (font.character[g] != 0 && font.character[g] != several) {
                const qsizetype i = find(g, at + 1);
                if (i >= 0)
                    at = i;
                continue;
            }
            // Without a glyph on its right the end of a ligature cannot be found, so the last
            // glyph of a run is passed over.
            if (font.character[g] == several || j + 1 >= glyphs.size())
                continue;
            const qsizetype next = find(glyphs.at(j + 1), at + 1);
            // The first glyph of a line: a ligature of two characters.
            const qsizetype from = at >= 0 ? at + 1 : next - 2;
            // Between two and four characters; a shorter or longer gap is more likely a mismatch
            // than a ligature.
            if (next < 0 || from < 0 || next - from < 2 || next - from > 4)
                continue;
            font.ligatures.insert(g, text.mid(from, next - from));
            font.character[g] = several;
            at = next - 1;
        }
    }

    // origin is added to the run's own positions. text is the text the run was shaped from and
    // serves only to find the characters of its glyphs, so that the PDF can be searched and copied
    // from.
    void glyphRun(const QPointF &origin, const QGlyphRun &run, const QString &text,
                  const QColor &colour)
    {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        if (glyphs.isEmpty() || positions.size() != glyphs.size())
            return;
        double size = 0;
        Font *font = fontOf(run.rawFont(), &size);
        // Also turns away a NaN, which a test for size <= 0 would let through.
        if (!(size > 0))
            return;
        setFill(colour);
        if (!font->outlines) {
            outlines(origin, run);
            return;
        }
        mapCharacters(*font, glyphs, text);
        content += "BT ";
        // The font setting outlives the text block, so it is written again only when the font or
        // size changes, or when beginPage or the end of a clip resets the tracked state.
        if (font != currentFont || size != currentSize) {
            currentFont = font;
            currentSize = size;
            content += "/F";
            putInt(content, font->index);
            content += ' ';
            putNumber(content, size);
            content += " Tf ";
        }
        // Each glyph where the run puts it: the advances the font gives,
        // corrected in thousandths of the size where the run differs.
        double pen = 0;
        const auto moveTo = [&](const QPointF &p) {
            // The -1 turns the glyphs upright again, since the page's matrix has turned the y axis
            // round.
            content += "1 0 0 -1 ";
            putNumber(content, origin.x() + p.x());
            content += ' ';
            putNumber(content, origin.y() + p.y());
            content += " Tm [<";
            pen = p.x();
        };
        moveTo(positions.first());
        const double lineY = positions.first().y();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const quint32 g = glyphs.at(i);
            const QPointF &p = positions.at(i);
            if (i > 0 && p.y() != lineY) {
                content += ">] TJ ";
                moveTo(p);
            } else if (i > 0) {
                // A positive number moves left in PDF. At size 20, with the pen at 11.12 and the
                // glyph due at 11, the correction is 0.12 * 1000 / 20 = 6. pen follows the rounded
                // value, so the rounding error does not add up along the line.
                const long adjust = std::lround((pen - p.x()) * 1000 / size);
                if (adjust != 0) {
                    content += '>';
                    putInt(content, adjust);
                    content += '<';
                    pen -= adjust * size / 1000;
                }
            }
            // Four hex digits per glyph, as the two-byte Identity-H encoding reads them. A number
            // outside the font becomes glyph 0 with no width.
            putHex4(content, g < font->widths.size() ? g : 0);
            pen += (g < font->widths.size() ? font->widths[g] : 0) * size / 1000;
        }
        content += ">] TJ ET\n";
    }

    // A font that cannot be embedded is drawn as the outlines of its glyphs.
    void outlines(const QPointF &origin, const QGlyphRun &run)
    {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        const QRawFont raw = run.rawFont();
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const QPainterPath path
                = raw.pathForGlyph(glyphs.at(i)).translated(origin + positions.at(i));
            for (int e = 0; e < path.elementCount(); ++e) {
                const QPainterPath::Element el = path.elementAt(e);
                putNumber(content, el.x);
                content += ' ';
                putNumber(content, el.y);
                content += el.isMoveTo() ? " m\n" : el.isLineTo() ? " l\n" : " ";
                // Qt stores a curve as three elements, the first control point and two that
                // follow. The six numbers go before one "c", and the two extra elements are
                // skipped.
                if (el.isCurveTo() && e + 2 < path.elementCount()) {
                    for (int k = 1; k <= 2; ++k) {
                        const QPainterPath::Element c = path.elementAt(e + k);
                        putNumber(content, c.x);
                        content += ' ';
                        putNumber(content, c.y);
                        content += ' ';
                    }
                    content += "c\n";
                    e += 2;
                }
            }
            if (path.elementCount() > 0)
                content += "f\n";
        }
    }

    void text(const QRectF &box, int flags, const QString &text, const QFont &font,
              const QColor &colour)
    {
        if (text.isEmpty())
            return;
        // The layout depends on the box's size and not its place, so a hit is drawn at
        // box.topLeft() whatever the position.
        LaidKey key { text, font, flags, box.width(), box.height() };
        auto it = laid.constFind(key);
        if (it == laid.cend()) {
            // Headings, titles and labels repeat on every page; the rest
            // (page numbers) do not stay long.
            if (laid.size() >= 1024)
                laid.clear();
            it = laid.insert(key, layOut(box, flags, text, font, metrics));
        }
        if (!it->clip) {
            for (const auto &[at, run] : it->runs)
                glyphRun(box.topLeft() + at, run, text, colour);
            return;
        }
        // The colour and font the text sets end with the clip.
        const QRgb savedFill = fill;
        const Font *savedFont = currentFont;
        const double savedSize = currentSize;
        content += "q ";
        rect(box);
        content += " re W n\n";
        for (const auto &[at, run] : it->runs)
            glyphRun(box.topLeft() + at, run, text, colour);
        content += "Q\n";
        fill = savedFill;
        currentFont = savedFont;
        currentSize = savedSize;
    }

    // Writes just the four numbers; the caller adds the operators, " re f" to fill or " re W n" to
    // clip.
    void rect(const QRectF &r)
    {
        putNumber(content, r.x());
        content += ' ';
        putNumber(content, r.y());
        content += ' ';
        putNumber(content, r.width());
        content += ' ';
        putNumber(content, r.height());
    }

    void writeFont(Font &font)
    {
        // A cut-down font needs a prefix of six capitals before its name. The last three count in
        // base 26: index 27 gives MQAABB.
        const QByteArray tag = QByteArray("MQA") + char('A' + font.index / 676 % 26)
            + char('A' + font.index / 26 % 26) + char('A' + font.index % 26);
        QByteArray base = tag + '+';
        // Drops characters that would need escaping in a PDF name: "Sans Serif-Bold" becomes
        // "SansSerif-Bold".
        for (char c : font.name)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                || c == '-')
                base += c;
        // The numbers are taken before anything is written, because the font's objects refer to
        // one another.
        const int cidId = newObject(), descriptorId = newObject(), fileId = newObject(),
                  unicodeId = newObject();
        const QByteArray file = cutFont(font.raw, font.used);
        const QByteArray head = font.raw.fontTable("head");
        const QByteArray hhea = font.raw.fontTable("hhea");
        // Design units to thousandths of the font size, the unit PDF uses for font measures.
        const auto scaled = [&](int v) { return std::lround(v * 1000.0 / font.unitsPerEm); };

        QByteArray b("<< /Type /Font /Subtype /Type0 /BaseFont /");
        b += base + " /Encoding /Identity-H /DescendantFonts [";
        putRef(b, cidId);
        b += "] /ToUnicode ";
        putRef(b, unicodeId);
        b += " >>\nendobj\n";
        beginObject(font.id);
        write(b);

        b = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + base
            + " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
              " /FontDescriptor ";
        putRef(b, descriptorId);
        // With the identity map the code in the text is the glyph number itself, which is why
        // cutFont keeps the numbering. The widths are listed glyph by glyph for the ones drawn, as
        // in "36 [556]".
        b += " /CIDToGIDMap /Identity /W [";
        for (size_t g = 0; g < font.used.size(); ++g) {
            if (!font.used[g])
                continue;
            putInt(b, qint64(g));
            b += " [";
            putInt(b, font.widths[g]);
            b += "] ";
        }
        b += "] >>\nendobj\n";
        beginObject(cidId);
        write(b);

        b = "<< /Type /FontDescriptor /FontName /" + base + " /Flags 4 /FontBBox [";
        for (int k = 0; k < 4; ++k) {
            putInt(b, scaled(s16(head, 36 + 2 * k)));
            b += k < 3 ? " " : "";
        }
        b += "] /ItalicAngle 0 /Ascent ";
        putInt(b, scaled(s16(hhea, 4)));
        b += " /Descent ";
        putInt(b, scaled(s16(hhea, 6)));
        b += " /CapHeight ";
        putInt(b, scaled(s16(hhea, 4)));
        b += " /StemV 80 /FontFile2 ";
        putRef(b, fileId);
        b += " >>\nendobj\n";
        beginObject(descriptorId);
        write(b);

        // The length before compression, which PDF asks for beside the compressed /Length.
        QByteArray length(" /Length1 ");
        putInt(length, file.size());
        writeStream(fileId, file, length);

        // The table that turns glyph numbers back into characters for searching and copying.
        QByteArray cmap("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n");
        std::vector<std::pair<unsigned, QString>> pairs;
        for (size_t g = 0; g < font.used.size(); ++g) {
            const char32_t c = font.character[g];
            // A glyph without a known character gets no entry rather than a wrong one.
            if (!font.used[g] || c == 0 || c == none)
                continue;
            pairs.push_back(
                { unsigned(g),
                  c == several ? font.ligatures.value(quint32(g)) : QString(QChar(char16_t(c))) });
        }
        // A block may hold at most 100 entries: 250 glyphs make blocks of 100, 100 and 50.
        for (size_t i = 0; i < pairs.size(); i += 100) {
            const size_t n = std::min<size_t>(100, pairs.size() - i);
            putInt(cmap, qint64(n));
            cmap += " beginbfchar\n";
            for (size_t k = i; k < i + n; ++k) {
                cmap += '<';
                putHex4(cmap, pairs[k].first);
                cmap += "> <";
                for (QChar c : pairs[k].second)
                    putHex4(cmap, c.unicode());
                cmap += ">\n";
            }
            cmap += "endbfchar\n";
        }
        cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
        writeStream(unicodeId, cmap);
    }

    // Ends the open page, so a document has at least one page, and must run once, after the
    // drawing. The order follows from what is known when: glyph use is complete after the last
    // page, and the offset table needs the places of the objects before it.
    bool finish()
    {
        endPage();
        for (const auto &font : fonts) {
            if (font->outlines)
                writeFont(*font);
        }
        QByteArray b("<< /Font << ");
        // One resource dictionary serves the pages together. Fonts drawn as outlines are left out,
        // since no text names them.
        for (const auto &font : fonts) {
            if (!font->outlines)
                continue;
            b += "/F";
            putInt(b, font->index);
            b += ' ';
            putRef(b, font->id);
            b += " ";
        }
        b += ">> /ProcSet [/PDF /Text] >>\nendobj\n";
        beginObject(resourcesId);
        write(b);

        b = "<< /Type /Pages /Kids [";
        for (size_t i = 0; i < pages.size(); ++i) {
            putRef(b, pages[i]);
            b += i % 10 == 9 ? '\n' : ' ';
        }
        b += "] /Count ";
        putInt(b, qint64(pages.size()));
        b += " >>\nendobj\n";
        beginObject(pagesId);
        write(b);

        beginObject(catalogId);
        b = "<< /Type /Catalog /Pages ";
        putRef(b, pagesId);
        b += " >>\nendobj\n";
        write(b);

        beginObject(infoId);
        write("<< /Title " + textString(title) + " /Creator " + textString(creator) + " /Producer "
              + textString(creator) + " >>\nendobj\n");

        // Taken before the table is written; the end of the file gives this offset so that a
        // reader can find the table.
        const qint64 xref = offset;
        b = "xref\n0 ";
        putInt(b, qint64(objects.size()) + 1);
        // Entry 0 is the head of the free list that the format requires, and the reason why the
        // sizes here are the object count plus one.
        b += "\n0000000000 65535 f \n";
        for (qint64 at : objects) {
            char line[24];
            // An entry is exactly 20 bytes, including the space before the line break: readers
            // find an object's entry by multiplying.
            std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(at));
            b += line;
        }
        b += "trailer\n<< /Size ";
        putInt(b, qint64(objects.size()) + 1);
        b += " /Root ";
        putRef(b, catalogId);
        b += " /Info ";
        putRef(b, infoId);
        b += " >>\nstartxref\n";
        putInt(b, xref);
        b += "\n%%EOF\n";
        write(b);
        return error.isEmpty();
    }
};

TPdfPageWriter::TPdfPageWriter(QIODevice *out, QPaintDevice *metrics, const Page &page,
                               int compression)
    : d(std::make_unique<Private>())
{
    d->out = out;
    d->metrics = metrics;
    d->page = page;
    // Brings a level outside zlib's range to the nearest end: 12 becomes 9, and -1 becomes 0,
    // which stores without compressing.
    d->compression = std::clamp(compression, 0, 9);
    // Must be the first numbers given out, so that they match catalogId to resourcesId. finish
    // writes these objects.
    for (int id = 1; id <= Private::resourcesId; ++id)
        d->newObject();
    // The four bytes above 127 in the comment line are the customary mark of a binary file for
    // programs that copy it.
    d->write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    d->beginPage();
}

// Defined here, where Private is complete, as unique_ptr needs for deleting it. It does not call
// finish.
TPdfPageWriter::~TPdfPageWriter() = default;

// Kept until finish writes the document information, so it may be set at any time before that.
void TPdfPageWriter::setTitle(const QString &title)
{
    d->title = title;
}

void TPdfPageWriter::setCreator(const QString &creator)
{
    d->creator = creator;
}

void TPdfPageWriter::fillRect(const QRectF &rect, const QColor &colour)
{
    // The colour comes first, because PDF allows no colour change between building a path and
    // painting it. drawLine keeps the same order.
    d->setFill(colour);
    d->rect(rect);
    d->content += " re f\n";
}

void TPdfPageWriter::drawLine(const QPointF &from, const QPointF &to, const QColor &colour,
                              double width)
{
    d->setStroke(colour, width);
    putNumber(d->content, from.x());
    d->content += ' ';
    putNumber(d->content, from.y());
    d->content += " m ";
    putNumber(d->content, to.x());
    d->content += ' ';
    putNumber(d->content, to.y());
    d->content += " l S\n";
}

void TPdfPageWriter::drawGlyphRun(const QPointF &origin, const QGlyphRun &run, const QString &text,
                                  const QColor &colour)
{
    d->glyphRun(origin, run, text, colour);
}

void TPdfPageWriter::drawText(const QRectF &box, int flags, const QString &text, const QFont &font,
                              const QColor &colour)
{
    d->text(box, flags, text, font, colour);
}

// The layouts and fonts gathered so far carry over to the next page; the graphics state starts
// afresh.
void TPdfPageWriter::newPage()
{
    d->endPage();
    d->beginPage();
}

bool TPdfPageWriter::finish()
{
    return d->finish();
}

// The first error met, or empty while there was none. Drawing calls do not report failure
// themselves, so this or the result of finish is where it shows.
QString TPdfPageWriter::errorString() const
{
    return d->error;
}
