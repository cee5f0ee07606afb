/*
 * Draws the viewer's small pictures from text: each picture is a list of strings in which one
 * character stands for one pixel. A public function hands its rows to bitmap(), which turns each
 * character into a palette number through paletteIndex() and returns an indexed image carrying the
 * colours of palette16(). The two signal pictures share one drawing in signalLight() and differ
 * only in the lamp's letter. Nothing is cached except the palette, so each call builds a new
 * image.
 */
#include "icons.h"

#include <QList>
#include <QRgb>

#include <QByteArray>

namespace Cli_mqa08000::Icons {

namespace {

    // The platform's 16-colour palette, in its order.
    const QList<QRgb> &palette16()
    {
        // The order is binding: paletteIndex() returns positions in this list, so moving an entry
        // recolours the pictures. Position 9, for example, must stay (255, 0, 0) for 'r'.
        static const QList<QRgb> colors = {
            qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
            qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
        };
        return colors;
    }

    int paletteIndex(char c)
    {
        switch (c) {
        case 'k':
            return 0; // black
        case 'g':
            return 2; // green
        case '.':
            return 3; // olive: the situation icons' key colour
        case 'n':
            return 4; // navy
        case 's':
            return 7; // grey
        case 'r':
            return 9; // red
        case 'l':
            return 10; // lime
        case 'y':
            return 11; // yellow
        case 'b':
            return 12; // blue
        case 'w':
            return 15; // white
        default:
            // An unknown letter becomes grey instead of failing, so a typing slip in a drawing
            // shows up only as a grey pixel.
            return 7;
        }
    }

    // Rows of characters, one pixel each, as an indexed 16-colour image.
    // '-' stands for the grey background of a glyph.
    QImage bitmap(const QList<QByteArray> &rows)
    {
        // The first row sets the width for the whole picture, so the list must not be empty.
        // Longer rows are cut at that width and shorter ones are filled with grey.
        const int height = int(rows.size());
        const int width = int(rows.first().size());
        QImage image(width, height, QImage::Format_Indexed8);
        image.setColorTable(palette16());
        for (int y = 0; y < height; ++y) {
            // The line address is asked for on each row, because QImage pads lines to a multiple
            // of four bytes: the 15 pixels of cancelado() take 16 bytes, and counting on from the
            // first line would skew the picture.
            uchar *line = image.scanLine(y);
            const QByteArray &row = rows.at(y);
            for (int x = 0; x < width; ++x)
                line[x] = uchar(x < row.size() && row[x] != '-' ? paletteIndex(row[x]) : 7);
        }
        return image;
    }

} // namespace

QImage concluida()
{
    return bitmap({
        "................",
        ".nnnnnnnnnn.....",
        ".nwwwwwwwwnn....",
        ".nwwwwwwwwnwn...",
        ".nwwwwwwwwnnnn..",
        ".nwwwwwwwwwwwn..",
        ".nwwwwwwwwwwwn..",
        ".nwwwwwwwwwwwn.g",
        ".nwwwwwwwwwwwngg",
        ".nwwwwwwwwwwggg.",
        ".nwwwgwwwwwggg..",
        ".nwwwggwwwggg...",
        ".nwwwgggwggg....",
        ".nwwwwgggggn....",
        ".nnnnnngggnn....",
        ".......g........",
    });
}

namespace {
    // Capital 'L' marks the lamp's pixels and is no palette letter; left in place it would come
    // out grey. The lamp argument has to be a letter that paletteIndex() knows.
    QImage signalLight(char lamp)
    {
        QList<QByteArray> rows = {
            "................", "....kkkkkkkk....", "....kksssskk....", "....kssssssk....",
            "....kssssssk....", "....kksssskk....", "....kkkkkkkk....", "....kkkkkkkk....",
            "....kkLLLLkk....", "....kLLLLLLk....", "....kLLLLLLk....", "....kkLLLLkk....",
            "....kkkkkkkk....", "......kkkk......", "......kkkk......", "....kkkkkkkk....",
        };
        // Iterates by reference, so the rows themselves change. For 'l', "....kkLLLLkk...."
        // becomes "....kkllllkk....", whose lamp pixels get palette number 10.
        for (QByteArray &row : rows)
            row.replace('L', QByteArray(1, lamp));
        return bitmap(rows);
    }
} // namespace

QImage andamento()
{
    return signalLight('l');
}

QImage paralisada()
{
    return signalLight('r');
}

// Its rows are 15 characters long, so the image is one pixel narrower than the other situation
// icons; code that places it should read the image's width.
QImage cancelado()
{
    return bitmap({
        "...............",
        ".rr.........rr.",
        ".rrr.......rrr.",
        "..rrr.....rrr..",
        "...rrr...rrr...",
        "....rrr.rrr....",
        ".....rrrrr.....",
        "......rrr......",
        ".....rrrrr.....",
        "....rrr.rrr....",
        "...rrr...rrr...",
        "..rrr.....rrr..",
        ".rrr.......rrr.",
        ".rr.........rr.",
        "...............",
        "...............",
    });
}

// The dots around the triangle become palette number 3, the key colour, and no other letter maps
// to it. A dot drawn inside the figure would therefore count as background too.
QImage suspenso()
{
    return bitmap({
        "................",
        ".......yy.......",
        "......yyyy......",
        "......yyyys.....",
        ".....yynnyys....",
        ".....yynnyys....",
        "....yyynnyyys...",
        "....yyynnyyys...",
        "...yyyynnyyyys..",
        "...yyyynnyyyys..",
        "..yyyyyyyyyyyys.",
        "..yyyyynnyyyyys.",
        ".yyyyyynnyyyyyys",
        ".yyyyyyyyyyyyyys",
        "..ssssssssssssss",
        "................",
    });
}

// The background is written '-' here, not '.', and becomes palette number 7. The letter 's' gives
// the same number, so grey detail drawn with it could not be told apart from the background.
QImage soliServ()
{
    return bitmap({
        "----------------",
        "-yyyyy----------",
        "-yyyyyyyyyyyyy--",
        "-yykkkkkkkkkkk--",
        "-yykwwwwwwwwwk--",
        "-yykwwwwwwbwwk--",
        "-yykwwwwrwbwwk--",
        "-yykwnwwrwbwwk--",
        "-yykwnwwrwbwwk--",
        "-yykwwwwwwwwwk--",
        "-yykwkkkkkkkwk--",
        "-yykwwwwwwwwwk--",
        "-yykwkkkkkkwwk--",
        "-yykwwwwwwwwwk--",
        "-yykkkkkkkkkkk--",
        "----------------",
    });
}

// The white inside of the funnel needs 'w'; with '-' it would take the background's grey. The
// lower-left character must stay '-', as that pixel names the transparent colour.
QImage filtro()
{
    return bitmap({
        "----------------",
        "-kkkkkkkkkkkkkk-",
        "-kwwwwwwwwwwwwk-",
        "--kwwwwwwwwwwk--",
        "---kwwwwwwwwk---",
        "----kwwwwwwk----",
        "-----kwwwwk-----",
        "------kwwk------",
        "------kwwk------",
        "------kwwk------",
        "------kwwk------",
        "------kwwk------",
        "------kwwkk-----",
        "------kkkk------",
        "----------------",
        "----------------",
    });
}

} // namespace Cli_mqa08000::Icons
