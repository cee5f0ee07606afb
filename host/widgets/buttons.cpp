/*
 * Implements the host's check box, radio button and push buttons, turning Qt's toggled and clicked
 * signals into OnClick. The speed button keeps its down flag in m_down and uses Qt's checked state
 * only to show it, so a change to one must be carried to the other. Its icon comes either from a
 * bitmap with a key colour or from a theme name, and its layout is chosen again when the name,
 * caption or size changes.
 */
#include "buttons.h"

#include "accessibility.h"
#include "themeicons.h"

TCheckBox::TCheckBox(QWidget *parent)
    : QCheckBox(parent)
{
    ensureFocusTracking();
    connect(this, &QAbstractButton::toggled, this, [this] { Q_EMIT OnClick(this); });
}

TRadioButton::TRadioButton(QWidget *parent)
    : QRadioButton(parent)
{
    ensureFocusTracking();
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (checked)
            Q_EMIT OnClick(this);
    });
}

TSpeedButton::TSpeedButton(QWidget *parent)
    : QToolButton(parent)
{
    ensureHostAccessibility();
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setCheckable(true); // the down look; the state itself is m_down
    connect(this, &QAbstractButton::clicked, this, &TSpeedButton::personClicked);
}

// The flag changes before OnClick, so a handler reads the new Down(). Qt does not flip the checked
// state itself, because nextCheckState() is overridden to do nothing.
void TSpeedButton::personClicked()
{
    if (m_groupIndex != 0)
        setDown(!m_down);
    Q_EMIT OnClick(this);
}

void TSpeedButton::setDown(bool down)
{
    if (m_groupIndex == 0)
        down = false;
    if (down != m_down) {
        // A button that is down refuses to rise unless AllowAllUp is set, so clicking it again
        // leaves the group with its choice.
        if (m_down && !m_allowAllUp)
            return;
        m_down = down;
        if (down && parentWidget()) {
            for (auto *other : parentWidget()->findChildren<TSpeedButton *>(
                     QString(), Qt::FindDirectChildrenOnly)) {
                if (other != this && other->m_groupIndex == m_groupIndex && other->m_down) {
                    // Written directly, because setDown(false) would refuse on a button without
                    // AllowAllUp.
                    other->m_down = false;
                    other->setChecked(false);
                }
            }
        }
    }
    setChecked(m_down);
}

void TSpeedButton::setGroupIndex(int index)
{
    m_groupIndex = index;
    // Leaving the group clears the flag directly, past the AllowAllUp test. A move to another
    // non-zero group keeps it.
    if (index == 0) {
        m_down = false;
        setChecked(false);
    }
}

void TSpeedButton::setAllowAllUp(bool allow)
{
    m_allowAllUp = allow;
}

QPixmap transparentPixmap(const QImage &image, const QColor &key)
{
    if (image.isNull())
        return QPixmap();
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off on both sides, so only red, green and blue decide. A match anywhere in
    // the image is cleared, not just around the edge.
    const QRgb k = key.rgb() & 0xffffff;
    for (int y = 0; y < argb.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if ((line[x] & 0xffffff) == k)
                line[x] = 0;
    }
    return QPixmap::fromImage(argb);
}

void TSpeedButton::setGlyph(const QPixmap &glyph)
{
    m_glyph = glyph;
    if (glyph.isNull()) {
        setIcon(QIcon());
        return;
    }
    const QImage img = glyph.toImage();
    // Rows count from the top, so the lower-left pixel of a 16 by 16 glyph is (0, 15).
    const QColor key = img.pixelColor(0, img.height() - 1);
    setIcon(QIcon(transparentPixmap(img, key)));
    setIconSize(glyph.size());
}

void TSpeedButton::setGlyphName(const QString &name)
{
    m_glyphName = name;
    setIcon(themeIcon(name));
    // The layout's 16 pixels follow the font the way the loader scales it.
    const int side = qMax(16, fontMetrics().height());
    setIconSize(QSize(side, side));
    updateStyle();
}

void TSpeedButton::setCaption(const QString &caption)
{
    setText(caption);
    updateStyle();
}

void TSpeedButton::updateStyle()
{
    // With a 16 pixel icon and a 15 pixel font the limit is 16 + 15 + 6 = 37: a button 40 high
    // puts the caption under the icon, one 24 high beside it.
    Qt::ToolButtonStyle style = Qt::ToolButtonIconOnly;
    if (icon().isNull())
        style = Qt::ToolButtonTextOnly;
    else if (!text().isEmpty())
        // A tall button (the filter dialog's) has room for the caption under
        // its glyph; a toolbar row keeps it beside.
        style = height() >= iconSize().height() + fontMetrics().height() + 6
            ? Qt::ToolButtonTextUnderIcon
            : Qt::ToolButtonTextBesideIcon;
    setToolButtonStyle(style);
}

void TSpeedButton::resizeEvent(QResizeEvent *event)
{
    QToolButton::resizeEvent(event);
    // The style depends on the height, so it is chosen again after a resize.
    updateStyle();
}

TButtonFlat::TButtonFlat(QWidget *parent)
    : TSpeedButton(parent)
{ }

TButton::TButton(QWidget *parent)
    : QToolButton(parent)
{
    ensureFocusTracking();
    // Qt gives a tool button focus by Tab only; this adds focus by click.
    setFocusPolicy(Qt::StrongFocus);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT OnClick(this); });
}
