#!/usr/bin/python3
"""The peer of bench_reportpdf: the same report drawn by a plain ReportLab
program, so the bench can say how our pages compare with a script's.

    reportpeer.py HEADER.json ROWS.tsv OUT.pdf

HEADER.json holds the page's texts, fonts and columns as bench_reportpdf
wrote them; ROWS.tsv one row a line, a cell as "text<US>colour" between tabs.
It draws what our renderer draws: the header (title, printed-by, branch,
filter), the column headings on a tinted band, striped rows with the cells'
colours, texts cut with an ellipsis, the footer with "Página N de M" and the
grand total of the summed and counted columns. Prints the seconds spent from
the rows read to the file written, the CPU seconds of that, and the pages.
"""

import json
import sys
import time

from reportlab.lib.pagesizes import A4, landscape
from reportlab.lib.units import mm
from reportlab.lib.utils import simpleSplit
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
BLACK = (0, 0, 0)
STRIPE = (0xf5 / 255, 0xf5 / 255, 0xf5 / 255)


def colour(hex_text):
    return (int(hex_text[1:3], 16) / 255, int(hex_text[3:5], 16) / 255,
            int(hex_text[5:7], 16) / 255)


def number(text):
    return float(text.replace(".", "").replace(",", "."))


def main():
    header_path, rows_path, out_path = sys.argv[1:4]
    with open(header_path, encoding="utf-8") as f:
        head = json.load(f)
    with open(rows_path, encoding="utf-8") as f:
        rows = [[cell.split("\x1f") for cell in line.rstrip("\n").split("\t")]
                for line in f]

    start = time.perf_counter()
    start_cpu = time.process_time()
    pdfmetrics.registerFont(TTFont("Body", FONT_DIR + "DejaVuSans.ttf"))
    pdfmetrics.registerFont(TTFont("Bold", FONT_DIR + "DejaVuSans-Bold.ttf"))
    page_w, page_h = landscape(A4) if head["landscape"] else A4
    margin = 12 * mm
    width = page_w - 2 * margin
    height = page_h - 2 * margin

    body, header_size, small, title_size = 7, 7.5, 6.5, 13
    line_body = head["lineBody"]
    line_header = head["lineHeader"]
    title_h = head["titleHeight"]
    columns = head["columns"]
    shares = sum(c["width"] for c in columns)
    xs, ws, x = [], [], 0.0
    for c in columns:
        w = width * c["width"] / shares
        xs.append(x)
        ws.append(w)
        x += w
    pad = 2

    top = title_h + 2
    if head["branch"]:
        top += line_header
    if head["filter"]:
        top += line_header * 2
    top += 3
    headings_h = line_body * 2.1
    body_top = top + headings_h
    body_bottom = height - 18
    per_page = max(1, int((body_bottom - body_top) // line_body))
    total_h = line_body * 1.3
    pages = max(1, -(-len(rows) // per_page))
    last_rows = len(rows) - (pages - 1) * per_page
    if body_top + last_rows * line_body + total_h > body_bottom:
        pages += 1

    c = canvas.Canvas(out_path, pagesize=(page_w, page_h), pageCompression=1)
    c.setCreator("peer")

    def y_of(y):  # from the top of the paint area, as our renderer counts
        return page_h - margin - y

    baselines = {}  # (font, size) -> the baseline's offset in a band, per height
    current = {"font": None, "fill": None}

    def text_at(font, size, text, x0, w, y_top, h, align):
        if current["font"] != (font, size):
            c.setFont(font, size)
            current["font"] = (font, size)
        tw = pdfmetrics.stringWidth(text, font, size)
        if tw > w:
            while text and pdfmetrics.stringWidth(text + "…", font, size) > w:
                text = text[:-1]
            text += "…"
            tw = pdfmetrics.stringWidth(text, font, size)
        key = (font, size, h)
        if key not in baselines:
            ascent, descent = pdfmetrics.getAscentDescent(font, size)
            baselines[key] = (h + ascent + descent) / 2
        base = y_of(y_top + baselines[key])
        if align == "right":
            c.drawString(margin + x0 + w - tw, base, text)
        elif align == "center":
            c.drawString(margin + x0 + (w - tw) / 2, base, text)
        else:
            c.drawString(margin + x0, base, text)

    def fill(rgb):
        if current["fill"] != rgb:
            c.setFillColorRGB(*rgb)
            current["fill"] = rgb

    def start_page(number_of_page):
        current["font"] = current["fill"] = None  # a new page starts from the defaults
        fill((0, 0, 0))
        text_at("Bold", title_size, head["title"], 0, width, 0, title_h, "left")
        text_at("Body", header_size, head["printed"], 0, width, 0, title_h, "right")
        y = title_h + 2
        if head["branch"]:
            text_at("Body", header_size, head["branch"], 0, width, y, line_header, "left")
            y += line_header
        if head["filter"]:
            c.setFont("Body", header_size)
            current["font"] = ("Body", header_size)
            for i, part in enumerate(simpleSplit(head["filter"], "Body", header_size,
                                                 width)[:2]):
                c.drawString(margin, y_of(y + line_header * (i + 0.8)), part)
            y += line_header * 2
        c.setLineWidth(0.8)
        c.line(margin, y_of(y + 1), margin + width, y_of(y + 1))
        y += 3
        fill((0xe4 / 255, 0xe9 / 255, 0xf2 / 255))
        c.rect(margin, y_of(y + headings_h), width, headings_h, stroke=0, fill=1)
        fill((0, 0, 0))
        for i, col in enumerate(columns):
            parts = simpleSplit(col["title"], "Bold", body, ws[i] - 2 * pad)[:2]
            first = y + (headings_h - line_body * len(parts)) / 2
            for k, part in enumerate(parts):
                text_at("Bold", body, part, xs[i] + pad, ws[i] - 2 * pad,
                        first + k * line_body, line_body, col["align"])
        # Footer.
        c.setStrokeColorRGB(0.5, 0.5, 0.5)
        c.setLineWidth(0.5)
        c.line(margin, y_of(height - 12), margin + width, y_of(height - 12))
        c.setStrokeColorRGB(0, 0, 0)
        text_at("Body", small, head["footer"], 0, width, height - 12, 12, "left")
        text_at("Body", small, "Página %d de %d" % (number_of_page, pages), 0, width,
                height - 12, 12, "right")
        return y + headings_h

    # The rows' texts go into one text object a page, drawn over the stripes
    # when the page is done: ReportLab's quick way to put many strings.
    cell_base = None
    page_text = {"t": None, "fill": None}

    def new_page_text():
        t = c.beginText()
        t.setFont("Body", body)
        page_text["t"], page_text["fill"] = t, None

    def cell_at(text, x0, w, y_top, align, rgb):
        t = page_text["t"]
        if page_text["fill"] != rgb:
            t.setFillColorRGB(*rgb)
            page_text["fill"] = rgb
        tw = pdfmetrics.stringWidth(text, "Body", body)
        if tw > w:
            while text and pdfmetrics.stringWidth(text + "…", "Body", body) > w:
                text = text[:-1]
            text += "…"
            tw = pdfmetrics.stringWidth(text, "Body", body)
        x = margin + x0
        if align == "right":
            x += w - tw
        elif align == "center":
            x += (w - tw) / 2
        t.setTextOrigin(x, y_of(y_top + cell_base))
        t.textOut(text)

    ascent, descent = pdfmetrics.getAscentDescent("Body", body)
    cell_base = (line_body + ascent + descent) / 2
    colours = {}
    sums = [0.0] * len(columns)
    counts = [0] * len(columns)
    page = 1
    y = start_page(page)
    new_page_text()
    stripe = 0
    for row in rows:
        if y + line_body > body_bottom:
            c.drawText(page_text["t"])
            c.showPage()
            page += 1
            y = start_page(page)
            new_page_text()
            stripe = 0
        stripe += 1
        if stripe % 2 == 0:
            fill(STRIPE)
            c.rect(margin, y_of(y + line_body), width, line_body, stroke=0, fill=1)
        for i, (text, rgb) in enumerate(row):
            col = columns[i]
            if col["total"] == "sum" and text:
                sums[i] += number(text)
            if col["total"] == "count" and text:
                counts[i] += 1
            if not text:
                continue
            cell_at(text, xs[i] + pad, ws[i] - 2 * pad, y,
                    col["align"], colours.setdefault(rgb, colour(rgb)) if rgb else BLACK)
        y += line_body
    c.drawText(page_text["t"])
    if y + total_h > body_bottom:
        c.showPage()
        page += 1
        y = start_page(page)
    c.setLineWidth(0.8)
    c.line(margin, y_of(y), margin + width, y_of(y))
    fill(BLACK)
    first_sum = next((i for i, col in enumerate(columns) if col["total"] == "sum"),
                     len(columns))
    label = "%s (%d %s)" % (head["totalLabel"], len(rows),
                            "linha" if len(rows) == 1 else "linhas")
    label_w = xs[first_sum] if first_sum < len(columns) else width
    text_at("Bold", body, label, pad, label_w - 2 * pad, y, total_h, "left")
    for i, col in enumerate(columns):
        if col["total"] == "sum":
            figure = "{:,.2f}".format(sums[i]).replace(",", "_").replace(".", ",")
            figure = figure.replace("_", ".")
        elif col["total"] == "count" and i >= first_sum:
            figure = str(counts[i])
        else:
            continue
        text_at("Bold", body, figure, xs[i] + pad, ws[i] - 2 * pad, y, total_h, "right")
    c.showPage()
    c.save()
    print("%.6f %.6f %d" % (time.perf_counter() - start, time.process_time() - start_cpu, page))


if __name__ == "__main__":
    main()
