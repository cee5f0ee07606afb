#include "formloader.h"

#include "eventbinding.h"
#include "form.h"

#include <control.h>
#include <dbgrid.h>
#include <errors.h>
#include <hostwidgets.h>
#include <menuitem.h>
#include <themeicons.h>

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QMetaObject>
#include <QPointer>
#include <QUiLoader>

namespace {

// Creates the layout's objects. The root is the form that already exists;
// everything else that is a host control comes from createHostWidget. Errors
// are collected, never thrown, since this runs inside Qt's loader.
class TFormLoader : public QUiLoader
{
public:
    explicit TFormLoader(TForm *form)
        : m_form(form)
    {
        setLanguageChangeEnabled(false);
        setTranslationEnabled(false);
        // Layouts hold host controls and Qt's own widgets only; no Designer
        // plug-in found on the system should take part.
        clearPluginPaths();
    }

    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        if (!m_rootCreated) {
            m_rootCreated = true;
            if (!isFormClass(className))
                fail(QStringLiteral("a raiz do layout é da classe %1").arg(className));
            m_form->setObjectName(name);
            return m_form;
        }
        QWidget *w = create(className, parent, name);
        m_created << w;
        return w;
    }

    QAction *createAction(QObject *parent, const QString &name) override
    {
        auto *item = new TMenuItem(parent);
        item->setObjectName(name);
        return item;
    }

    const QStringList &errors() const { return m_errors; }
    // The layout's own widgets, the root left out, in creation order.
    const QList<QPointer<QWidget>> &created() const { return m_created; }

private:
    QWidget *create(const QString &className, QWidget *parent, const QString &name)
    {
        try {
            if (QWidget *w = createHostWidget(className, parent, name))
                return w;
        } catch (const std::exception &e) {
            fail(QStringLiteral("o controle %1 (%2) não pôde ser criado: %3")
                     .arg(name, className, QString::fromUtf8(e.what())));
        }
        if (className.startsWith(QLatin1Char('T')))
            fail(QStringLiteral("a classe %1 do controle %2 não existe").arg(className, name));
        QWidget *w = QUiLoader::createWidget(className, parent, name);
        if (!w) {
            fail(QStringLiteral("a classe %1 do controle %2 não existe").arg(className, name));
            w = new QWidget(parent); // keeps the loader going; the error is thrown after
            w->setObjectName(name);
        }
        return w;
    }

    bool isFormClass(const QString &className) const
    {
        if (className == QLatin1String("QMainWindow"))
            return true;
        for (const QMetaObject *mo = m_form->metaObject(); mo; mo = mo->superClass()) {
            if (shortClassName(mo->className()) == className)
                return true;
        }
        return false;
    }
    void fail(const QString &text) { m_errors << text; }

    TForm *m_form;
    bool m_rootCreated = false;
    QStringList m_errors;
    QList<QPointer<QWidget>> m_created;
};

// Widgets that name the design font take the running one, keeping their
// weight, slant and size relative to 8 points. Children that only inherit
// it follow their parent by themselves.
void runWithFormFont(const QList<QWidget *> &widgets, const QFont &running)
{
    for (QWidget *w : widgets) {
        const QFont f = w->font();
        if (f.family() != QLatin1String(designFontFamily))
            continue;
        QFont mapped = running;
        mapped.setWeight(f.weight());
        mapped.setItalic(f.italic());
        mapped.setUnderline(f.underline());
        if (f.pointSizeF() > 0 && running.pointSizeF() > 0)
            mapped.setPointSizeF(running.pointSizeF() * f.pointSizeF() / 8.0);
        w->setFont(mapped);
    }
}

// A screen reader names an edit by its label: a label's buddy without a
// name of its own takes the label's text, and a composite control (a date
// edit) hands its name to the part that takes the focus.
void nameByLabels(TForm *form)
{
    const auto labels = form->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        QWidget *buddy = label->buddy();
        if (buddy && buddy->accessibleName().isEmpty())
            buddy->setAccessibleName(label->text().remove(QLatin1Char('&')));
    }
    const auto widgets = form->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        QWidget *proxy = w->focusProxy();
        if (proxy && proxy != w && proxy->accessibleName().isEmpty())
            proxy->setAccessibleName(w->accessibleName());
    }
}

void scaleGeometry(TForm *form, const QList<QPointer<QWidget>> &created)
{
    const TDesignScale scale = designScale(form->font());
    if (scale.x == 1 && scale.y == 1)
        return;
    form->resize(scale.sx(form->width()), scale.sy(form->height()));
    // The layout's rectangles first: placing a container moves its aligned
    // children, and those must be scaled from what the layout says.
    QList<std::pair<QWidget *, QRect>> designed;
    for (QWidget *w : created) {
        // Menus place themselves.
        if (w && !qobject_cast<QMenu *>(w) && !qobject_cast<QMenuBar *>(w))
            designed.append({ w, w->geometry() });
    }
    for (const auto &[w, r] : designed) {
        w->setGeometry(scale.rect(r));
        if (auto *grid = qobject_cast<TDBGrid *>(w)) {
            for (TColumn *c : grid->Columns())
                if (c->hasWidth())
                    c->setWidth(scale.sx(c->Width()));
        }
    }
}

[[noreturn]] void layoutError(const TForm *form, const QString &problem)
{
    throw Exception(QStringLiteral("Formulário %1: %2.")
                        .arg(shortClassName(form->metaObject()->className()), problem));
}

bool isFormEvent(const QByteArray &name)
{
    return name == "OnCreate" || name == "OnActivate" || name == "OnClose" || name == "OnDestroy";
}

bool hasSignal(const QObject *o, const QByteArray &name)
{
    const QMetaObject *mo = o->metaObject();
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() == QMetaMethod::Signal && m.name() == name)
            return true;
    }
    return false;
}

} // namespace

int TDesignScale::sx(int v) const
{
    return qRound(v * x);
}

int TDesignScale::sy(int v) const
{
    return qRound(v * y);
}

QRect TDesignScale::rect(const QRect &r) const
{
    const int left = sx(r.x()), top = sy(r.y());
    return QRect(left, top, sx(r.x() + r.width()) - left, sy(r.y() + r.height()) - top);
}

TDesignScale designScale(const QFont &running)
{
    // The platform's measure of a dialog font: the mean width of the 52
    // letters, rounded, and the line height.
    static const QString letters
        = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics fm(running);
    const int average = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
    constexpr double designAverage = 6, designHeight = 13;
    return { average / designAverage, fm.height() / designHeight };
}

QString layoutResourceFor(const QMetaObject *formClass)
{
    for (const QMetaObject *mo = formClass; mo; mo = mo->superClass()) {
        const QString base = QStringLiteral(":/forms/") + shortClassName(mo->className()).toUpper();
        if (QFile::exists(base))
            return base;
        if (QFile::exists(base + QLatin1String(".ui")))
            return base + QLatin1String(".ui");
        if (mo == &TForm::staticMetaObject)
            break;
    }
    return {};
}

void loadFormLayout(TForm *form)
{
    const QString resource = layoutResourceFor(form->metaObject());
    if (resource.isEmpty())
        layoutError(form,
                    QStringLiteral("não há layout (recurso :/forms/%1)")
                        .arg(shortClassName(form->metaObject()->className()).toUpper()));
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        layoutError(form, QStringLiteral("o layout %1 não pôde ser lido").arg(resource));

    TFormLoader loader(form);
    const QFont running = form->font();
    QWidget *root = loader.load(&file, nullptr);
    if (!loader.errors().isEmpty())
        layoutError(form, loader.errors().join(QStringLiteral("; ")));
    if (root != form)
        layoutError(
            form, QStringLiteral("o layout %1 é inválido: %2").arg(resource, loader.errorString()));
    QList<QWidget *> all = form->findChildren<QWidget *>();
    all.prepend(form);
    runWithFormFont(all, running);
    scaleGeometry(form, loader.created());
    nameByLabels(form);
    if (QWidget *central = form->centralWidget();
        central && central->metaObject() == &QWidget::staticMetaObject)
        makeAlignHost(central);

    // The form's own events are resolved by TForm. "component_Name" on the
    // form reaches a component made in code, which has no place in the
    // layout: an event when the component has a signal of that name (the
    // value is the handler), a property setting otherwise.
    // The screen's own icon, from the host's theme: "IconName" on the root.
    if (const QVariant icon = form->property("IconName"); icon.isValid())
        form->setWindowIcon(themeIcon(icon.toString()));
    for (const QByteArray &name : form->dynamicPropertyNames()) {
        const QVariant value = form->property(name.constData());
        if (isFormEvent(name) || name == "IconName")
            continue;
        const int sep = name.indexOf('_');
        if (sep <= 0)
            continue;
        const QString componentName = QString::fromLatin1(name.left(sep));
        const QByteArray member = name.mid(sep + 1);
        QObject *component = form->findChild<QObject *>(componentName);
        if (!component)
            layoutError(form,
                        QStringLiteral("o componente %1 de %2 não existe")
                            .arg(componentName, QString::fromLatin1(name)));
        if (value.typeId() == QMetaType::QString && hasSignal(component, member)) {
            if (!value.toString().isEmpty())
                bindEvent(component, QString::fromLatin1(member), form, value.toString());
        } else if (component->metaObject()->indexOfProperty(member.constData()) < 0
                   || !component->setProperty(member.constData(), value)) {
            layoutError(form,
                        QStringLiteral("o componente %1 não aceita %2")
                            .arg(componentName, QString::fromLatin1(member)));
        }
    }
    const auto children = form->findChildren<QObject *>();
    for (QObject *child : children) {
        if (child->objectName().startsWith(QLatin1String("qt_")))
            continue;
        for (const QByteArray &name : child->dynamicPropertyNames()) {
            if (!name.startsWith("On"))
                continue;
            const QVariant value = child->property(name.constData());
            if (value.typeId() != QMetaType::QString || value.toString().isEmpty())
                continue;
            bindEvent(child, QString::fromLatin1(name), form, value.toString());
        }
    }
}
