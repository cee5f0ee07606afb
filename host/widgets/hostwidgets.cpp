/*
 * Turns layout class names into controls through one name-to-maker table. The widget factory and
 * the class name list both read it, so a class added there shows up in both. createHostWidget
 * looks the name up, runs its maker with the parent, then sets the object name. Menu entries
 * bypass the table, since a QAction is not a QWidget.
 */
#include "hostwidgets.h"

#include "btnpesquisa.h"
#include "buttons.h"
#include "containers.h"
#include "dateeditplus.h"
#include "dbcontrols.h"
#include "dbgrid.h"
#include "edits.h"
#include "formatpanel.h"
#include "image.h"
#include "menuitem.h"
#include "pagecontrol.h"

#include <QWidget>
#include <QtDebug>

#include <map>

namespace {

using Maker = QWidget *(*)(QWidget *parent);

// Gives the control constructors one plain function signature, so the table can hold them as
// pointers; T needs a constructor taking a QWidget parent.
template<typename T> QWidget *make(QWidget *parent)
{
    return new T(parent);
}

const std::map<QString, Maker> &makers()
{
    static const std::map<QString, Maker> table = {
        { QStringLiteral("TPanel"), &make<TPanel> },
        { QStringLiteral("TGroupBox"), &make<TGroupBox> },
        { QStringLiteral("TScrollBox"), &make<TScrollBox> },
        { QStringLiteral("TSplitter"), &make<TSplitter> },
        { QStringLiteral("TLabel"), &make<TLabel> },
        { QStringLiteral("TEdit"), &make<TEdit> },
        { QStringLiteral("TMaskEdit"), &make<TMaskEdit> },
        { QStringLiteral("TCheckBox"), &make<TCheckBox> },
        { QStringLiteral("TRadioButton"), &make<TRadioButton> },
        { QStringLiteral("TButton"), &make<TButton> },
        { QStringLiteral("TSpeedButton"), &make<TSpeedButton> },
        { QStringLiteral("TButtonFlat"), &make<TButtonFlat> },
        { QStringLiteral("TPageControl"), &make<TPageControl> },
        { QStringLiteral("TTabSheet"), &make<TTabSheet> },
        { QStringLiteral("TImage"), &make<TImage> },
        { QStringLiteral("TDBGrid"), &make<TDBGrid> },
        { QStringLiteral("TDBRichEdit"), &make<TDBRichEdit> },
        { QStringLiteral("TDBNavigator"), &make<TDBNavigator> },
        { QStringLiteral("TDBText"), &make<TDBText> },
        { QStringLiteral("TBtnPesquisa"), &make<TBtnPesquisa> },
        { QStringLiteral("TDateEditPlus"), &make<TDateEditPlus> },
        { QStringLiteral("TFormatPanel"), &make<TFormatPanel> },
    };
    return table;
}

} // namespace

QWidget *createHostWidget(const QString &className, QWidget *parent, const QString &name)
{
    const auto &table = makers();
    auto it = table.find(className);
    // The match is exact and case-sensitive: "TPanel" is found, "tpanel" creates nothing.
    if (it == table.end())
        return nullptr;
    QWidget *w = it->second(parent);
    w->setObjectName(name);
    return w;
}

QAction *createHostAction(QObject *parent, const QString &name)
{
    auto *item = new TMenuItem(parent);
    item->setObjectName(name);
    return item;
}

QStringList hostWidgetClassNames()
{
    QStringList names;
    // Names come out in the map's key order, not as listed in the table: TBtnPesquisa first,
    // TTabSheet last.
    for (const auto &entry : makers())
        names << entry.first;
    return names;
}
