/*
 * Builds a bar of formatting controls that act on the rich edit bound to it. A button, combo box
 * or menu entry calls a set method, which asks the box through beginChange whether it may be
 * changed, changes the text and then refreshes the bar with updateState. The box's own signals
 * lead to updateState too, so the toggles follow the cursor. A box given directly, by variant or
 * found when the panel is shown is connected in bind.
 */
#include "formatpanel.h"

#include "colors.h"
#include "dbcontrols.h"
#include "depthguard.h"

#include <QComboBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QToolButton>

namespace {
// Four lines laid out as the paragraph alignment they stand for.
QIcon alignmentIcon(Qt::Alignment a)
{
    QPixmap pm(16, 16);
    // A new pixmap's content is undefined, so it is cleared before drawing.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    const int widths[] = { 14, 9, 14, 9 };
    for (int i = 0; i < 4; ++i) {
        const int w = a == Qt::AlignJustify ? 14 : widths[i];
        // A short line of 9 pixels starts at 1 for left, (16 - 9) / 2 = 3 for centred and 15 - 9 =
        // 6 for right. The last one ends at 14, level with the long lines.
        const int x = a == Qt::AlignRight ? 15 - w : a == Qt::AlignHCenter ? (16 - w) / 2 : 1;
        p.drawLine(x, 2 + i * 4, x + w - 1, 2 + i * 4);
    }
    return QIcon(pm);
}

// Three dots, each before a line.
QIcon bulletsIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(QColor(40, 40, 40));
    for (int i = 0; i < 3; ++i) {
        // The rows lie at 3, 8 and 13, and each dot starts one pixel higher to sit centred on its
        // line.
        const int y = 3 + i * 5;
        p.drawRect(1, y - 1, 2, 2);
        p.drawLine(6, y, 14, y);
    }
    return QIcon(pm);
}

QIcon swatch(const QColor &c)
{
    QPixmap pm(14, 14);
    pm.fill(c);
    return QIcon(pm);
}
} // namespace

QVariant TFormatPanel::richEditVariant() const
{
    return m_edit.variant();
}

TFormatPanel::TFormatPanel(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    auto toggle = [&](const char *name, const QString &text, const QString &hint) {
        auto *b = new QToolButton(this);
        // button() finds the control by this name, so renaming one breaks its callers.
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setAccessibleName(hint);
        b->setCheckable(true);
        // A click leaves the focus in the text box, so the person can go on typing.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        layout->addWidget(b);
        return b;
    };
    m_bold = toggle("bold", QStringLiteral("N"), QStringLiteral("Negrito"));
    QFont f = m_bold->font();
    f.setBold(true);
    m_bold->setFont(f);
    m_italic = toggle("italic", QStringLiteral("I"), QStringLiteral("Itálico"));
    m_underline = toggle("underline", QStringLiteral("S"), QStringLiteral("Sublinhado"));

    m_font = new QFontComboBox(this);
    m_font->setObjectName(QStringLiteral("font"));
    m_font->setAccessibleName(QStringLiteral("Fonte"));
    m_font->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(m_font);
    m_size = new QComboBox(this);
    m_size->setObjectName(QStringLiteral("size"));
    m_size->setAccessibleName(QStringLiteral("Tamanho"));
    m_size->setFocusPolicy(Qt::ClickFocus);
    // The size is also stored as a number, which updateState searches for and the activated
    // handler reads back.
    for (int s : { 8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 36 })
        m_size->addItem(QString::number(s), s);
    layout->addWidget(m_size);

    m_color = new QToolButton(this);
    m_color->setObjectName(QStringLiteral("color"));
    m_color->setToolTip(QStringLiteral("Cor"));
    m_color->setAccessibleName(QStringLiteral("Cor"));
    m_color->setFocusPolicy(Qt::NoFocus);
    m_color->setPopupMode(QToolButton::InstantPopup);
    m_color->setIcon(swatch(Qt::black));
    auto *menu = new QMenu(m_color);
    const std::pair<const char *, QColor> colors[] = {
        { "Preto", clBlack },        { "Marrom", clMaroon },     { "Verde", clGreen },
        { "Oliva", clOlive },        { "Azul-marinho", clNavy }, { "Roxo", clPurple },
        { "Azul-petróleo", clTeal }, { "Cinza", clGray },        { "Prata", clSilver },
        { "Vermelho", clRed },       { "Lima", clLime },         { "Amarelo", clYellow },
        { "Azul", clBlue },          { "Fúcsia", clFuchsia },    { "Água", clAqua },
        { "Branco", clWhite },
    };
    for (const auto &[name, color] : colors) {
        QAction *a = menu->addAction(swatch(color), QString::fromUtf8(name));
        // The lambda needs a copy of its own: C++17 cannot capture a structured binding, and the
        // array ends with the constructor.
        const QColor c = color;
        connect(a, &QAction::triggered, this, [this, c] { setColor(c); });
    }
    m_color->setMenu(menu);
    layout->addWidget(m_color);

    m_left = toggle("alignLeft", QString(), QStringLiteral("Alinhar à esquerda"));
    m_center = toggle("alignCenter", QString(), QStringLiteral("Centralizar"));
    m_right = toggle("alignRight", QString(), QStringLiteral("Alinhar à direita"));
    m_justify = toggle("alignJustify", QString(), QStringLiteral("Justificar"));
    m_left->setIcon(alignmentIcon(Qt::AlignLeft));
    m_center->setIcon(alignmentIcon(Qt::AlignHCenter));
    m_right->setIcon(alignmentIcon(Qt::AlignRight));
    m_justify->setIcon(alignmentIcon(Qt::AlignJustify));
    m_bullets = toggle("bullets", QString(), QStringLiteral("Marcadores"));
    m_bullets->setIcon(bulletsIcon());
    layout->addStretch(1);

    // The signals used here are not emitted by setChecked or setCurrentIndex, so updateState can
    // refresh the controls without formatting the text again.
    connect(m_bold, &QToolButton::clicked, this, &TFormatPanel::setBold);
    connect(m_italic, &QToolButton::clicked, this, &TFormatPanel::setItalic);
    connect(m_underline, &QToolButton::clicked, this, &TFormatPanel::setUnderline);
    connect(m_font, &QFontComboBox::textActivated, this, &TFormatPanel::setFontFamily);
    connect(m_size, &QComboBox::activated, this,
            [this](int i) { setFontSize(m_size->itemData(i).toInt()); });
    connect(m_left, &QToolButton::clicked, this, [this] { setAlignment(Qt::AlignLeft); });
    connect(m_center, &QToolButton::clicked, this, [this] { setAlignment(Qt::AlignHCenter); });
    connect(m_right, &QToolButton::clicked, this, [this] { setAlignment(Qt::AlignRight); });
    connect(m_justify, &QToolButton::clicked, this, [this] { setAlignment(Qt::AlignJustify); });
    connect(m_bullets, &QToolButton::clicked, this, &TFormatPanel::setBullets);
    // No box is bound yet, so this disables the controls.
    updateState();
}

TDBRichEdit *TFormatPanel::RichEdit() const
{
    m_edit.resolve(this);
    return m_edit.object;
}

void TFormatPanel::setRichEdit(TDBRichEdit *edit)
{
    m_edit.object = edit;
    // A box given directly replaces any reference by name.
    m_edit.name.clear();
    bind();
}

void TFormatPanel::setRichEditVariant(const QVariant &v)
{
    m_edit.set(this, v);
    bind();
}

void TFormatPanel::showEvent(QShowEvent *event)
{
    // This can run at every show. Binding the same box again does no harm, as bind drops the old
    // connections first.
    if (m_edit.resolve(this))
        bind();
    QWidget::showEvent(event);
}

void TFormatPanel::bind()
{
    // Removes all connections from the previous box to this panel. Without it a repeated bind
    // would run updateState several times for one signal, and a replaced box would still drive the
    // bar.
    if (m_bound)
        disconnect(m_bound, nullptr, this, nullptr);
    m_bound = m_edit.object;
    if (m_bound) {
        connect(m_bound, &QTextEdit::currentCharFormatChanged, this, &TFormatPanel::updateState);
        connect(m_bound, &QTextEdit::cursorPositionChanged, this, &TFormatPanel::updateState);
        connect(m_bound, &TDBRichEdit::editableChanged, this, &TFormatPanel::updateState);
    }
    updateState();
}

QToolButton *TFormatPanel::button(const QString &name) const
{
    return findChild<QToolButton *>(name);
}

// Merges the format into the selection or, when nothing is selected, into the format of the text
// typed next. Only properties set in the format change, so bold leaves font and colour alone.
// Returns false, with the text untouched, when there is no box or beginChange refuses.
bool TFormatPanel::apply(const QTextCharFormat &format)
{
    TDBRichEdit *edit = RichEdit();
    if (!edit || !edit->beginChange()) {
        // A clicked toggle has already flipped by itself; this sets it back to what the text at
        // the cursor has.
        updateState();
        return false;
    }
    edit->mergeCurrentCharFormat(format);
    updateState();
    return true;
}

void TFormatPanel::setBold(bool on)
{
    QTextCharFormat f;
    f.setFontWeight(on ? QFont::Bold : QFont::Normal);
    apply(f);
}

void TFormatPanel::setItalic(bool on)
{
    QTextCharFormat f;
    f.setFontItalic(on);
    apply(f);
}

void TFormatPanel::setUnderline(bool on)
{
    QTextCharFormat f;
    f.setFontUnderline(on);
    apply(f);
}

void TFormatPanel::setFontFamily(const QString &family)
{
    QTextCharFormat f;
    f.setFontFamilies({ family });
    apply(f);
}

void TFormatPanel::setFontSize(int points)
{
    // Item data that holds no number converts to 0, and Qt wants a point size above zero.
    if (points <= 0)
        return;
    QTextCharFormat f;
    f.setFontPointSize(points);
    apply(f);
}

void TFormatPanel::setColor(const QColor &color)
{
    QTextCharFormat f;
    f.setForeground(color);
    // updateState does not touch the swatch, so it changes here, and only once the colour was
    // applied.
    if (apply(f))
        m_color->setIcon(swatch(color));
}

// Alignment belongs to the paragraph, not to characters, so it cannot go through apply and asks
// beginChange itself.
void TFormatPanel::setAlignment(Qt::Alignment alignment)
{
    TDBRichEdit *edit = RichEdit();
    if (edit && edit->beginChange())
        edit->setAlignment(alignment);
    updateState();
}

void TFormatPanel::setBullets(bool on)
{
    TDBRichEdit *edit = RichEdit();
    if (edit && edit->beginChange()) {
        QTextCursor c = edit->textCursor();
        // Groups the steps below into a single undo step, however many paragraphs they touch.
        c.beginEditBlock();
        // If the cursor is already in a list, turning bullets on leaves that list as it is.
        if (on && !c.currentList()) {
            c.createList(QTextListFormat::ListDisc);
        } else if (!on) {
            // Every paragraph of the selection leaves its list.
            const int end = c.selectionEnd();
            QTextBlock b = edit->document()->findBlock(c.selectionStart());
            // Without a selection start and end are equal, so just the cursor's paragraph is
            // handled: with the cursor at 25, a paragraph starting at 20 is taken and the next, at
            // 40, ends the loop.
            for (; b.isValid() && b.position() <= end; b = b.next()) {
                if (QTextList *list = b.textList()) {
                    list->remove(b);
                    QTextCursor bc(b);
                    QTextBlockFormat f = bc.blockFormat();
                    // Removing a paragraph from a list passes the list's indent on to it, so
                    // without this the text would stay indented.
                    f.setIndent(0);
                    bc.setBlockFormat(f);
                }
            }
        }
        c.endEditBlock();
    }
    updateState();
}

// Brings the controls in line with the bound box and the text at its cursor. It only reads from
// the box, so the box's signals can call it at any time.
void TFormatPanel::updateState()
{
    DepthGuard u(m_updating);
    // The QPointer reads as null once the box is destroyed, which disables the controls below.
    TDBRichEdit *edit = m_bound;
    const bool usable = edit && !edit->isReadOnly();
    for (QWidget *w :
         std::initializer_list<QWidget *> { m_bold, m_italic, m_underline, m_font, m_size, m_color,
                                            m_left, m_center, m_right, m_justify, m_bullets })
        w->setEnabled(usable);
    if (!edit)
        return;
    const QTextCharFormat f = edit->currentCharFormat();
    // Weights heavier than bold also count as bold.
    m_bold->setChecked(f.fontWeight() >= QFont::Bold);
    m_italic->setChecked(f.fontItalic());
    m_underline->setChecked(f.fontUnderline());
    const Qt::Alignment a = edit->alignment();
    m_left->setChecked(a & Qt::AlignLeft);
    m_center->setChecked(a & Qt::AlignHCenter);
    m_right->setChecked(a & Qt::AlignRight);
    m_justify->setChecked(a & Qt::AlignJustify);
    m_bullets->setChecked(edit->textCursor().currentList() != nullptr);
    // The format's size is 0 where the text sets none, and the box's own font then decides.
    // Rounding makes the result comparable with the whole numbers in the list: 11.6 finds the
    // entry 12.
    const int size = qRound(f.fontPointSize() > 0 ? f.fontPointSize() : edit->font().pointSizeF());
    const int i = m_size->findData(size);
    if (i >= 0)
        m_size->setCurrentIndex(i);
}
