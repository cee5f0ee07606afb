/*
 * Connects signals to form methods that are known only by name at run time. bindEvent looks up the
 * signal on the component, searches the form for a method whose parameters fit, and puts a small
 * relay object between the two. When the signal fires, the relay calls the form's method by index
 * inside callGuarded. Mismatches found while binding are thrown as one Exception text naming form,
 * component, event and handler.
 */
#include "eventbinding.h"

#include "application.h"

#include <errors.h>

#include <QAction>
#include <QMetaMethod>
#include <QObject>
#include <QPointer>

namespace {

// Sits between a signal and a form's handler. A connection to a method index
// past QObject's own lands in qt_metacall, where the handler is called with
// the signal's arguments inside the error boundary.
class TEventBinding : public QObject
{
public:
    // The component becomes the parent, so the binding is deleted with it and m_component can be a
    // plain pointer. The form may go first, hence the QPointer.
    TEventBinding(QObject *component, QObject *form, int handlerIndex, bool senderOnly)
        : QObject(component)
        , m_component(component)
        , m_form(form)
        , m_handlerIndex(handlerIndex)
        , m_senderOnly(senderOnly)
    {
        setObjectName(QStringLiteral("qt_eventbinding"));
    }

    // The class has no Q_OBJECT, so this first index past QObject's methods names nothing
    // declared; qt_metacall below gives it its meaning.
    static int slotIndex() { return QObject::staticMetaObject.methodCount(); }

    int qt_metacall(QMetaObject::Call call, int id, void **args) override
    {
        // The base handles its own ids and subtracts its method count from the rest, so
        // slotIndex() arrives here as 0. A negative id means the base has already done the call.
        id = QObject::qt_metacall(call, id, args);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod)
            return id;
        if (id == 0)
            dispatch(args);
        return id - 1;
    }

private:
    void dispatch(void **args) noexcept
    {
        QObject *form = m_form.data();
        if (!form)
            return;
        callGuarded([&] {
            if (m_senderOnly) {
                QObject *sender = m_component;
                // In a metacall array entry 0 is the place for the return value and arguments
                // start at entry 1, each as a pointer to the value. The signal's own arguments are
                // dropped here.
                void *senderArgs[] = { nullptr, &sender };
                QMetaObject::metacall(form, QMetaObject::InvokeMetaMethod, m_handlerIndex,
                                      senderArgs);
            } else {
                args[0] = nullptr; // handlers return nothing
                QMetaObject::metacall(form, QMetaObject::InvokeMetaMethod, m_handlerIndex, args);
            }
        });
    }

    QObject *m_component;
    QPointer<QObject> m_form;
    int m_handlerIndex;
    bool m_senderOnly;
};

QByteArray typeName(const QMetaMethod &m, int i)
{
    return QMetaObject::normalizedType(m.parameterTypeName(i).constData());
}

bool sameType(const QMetaMethod &a, int i, const QMetaMethod &b, int j)
{
    const QMetaType ta = a.parameterMetaType(i);
    const QMetaType tb = b.parameterMetaType(j);
    // Type identity comes first, so two spellings of one type still match. The normalized names
    // decide when either type is unknown to the meta-type system.
    if (ta.isValid() && tb.isValid())
        return ta == tb;
    return typeName(a, i) == typeName(b, j);
}

QString parameterList(const QMetaMethod &m)
{
    QStringList types;
    for (int i = 0; i < m.parameterCount(); ++i)
        types << QString::fromLatin1(typeName(m, i));
    return QLatin1Char('(') + types.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QMetaMethod findSignal(const QMetaObject *mo, const QByteArray &name)
{
    // Inherited methods have the lower indexes, so counting down finds the most derived signal
    // first. Parameters play no part in this search.
    for (int i = mo->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() == QMetaMethod::Signal && m.name() == name)
            return m;
    }
    return {};
}

[[noreturn]] void bindingError(QObject *component, const QString &event, QObject *form,
                               const QString &handler, const QString &problem)
{
    throw Exception(QStringLiteral("Formulário %1, componente %2, evento %3, método %4: %5")
                        .arg(shortClassName(form->metaObject()->className()),
                             component->objectName(), event, handler, problem));
}

} // namespace

QString shortClassName(const char *className)
{
    const QString name = QString::fromLatin1(className);
    const int sep = name.lastIndexOf(QLatin1String("::"));
    // With nested namespaces the last part remains: A::B::TfrmX gives TfrmX.
    return sep < 0 ? name : name.mid(sep + 2);
}

void bindEvent(QObject *component, const QString &event, QObject *form, const QString &handler)
{
    const QMetaObject *cmo = component->metaObject();
    QMetaMethod signal = findSignal(cmo, event.toLatin1());
    bool senderOnly = false;
    if (!signal.isValid() && event == QLatin1String("OnClick"))
        signal = findSignal(cmo, "OnNavClick"); // a navigator's click carries the button
    // Last resort for an action without OnClick: triggered carries a bool, which the handler does
    // not get; it receives the action as sender instead.
    if (!signal.isValid() && event == QLatin1String("OnClick")
        && qobject_cast<QAction *>(component)) {
        signal = QMetaMethod::fromSignal(&QAction::triggered);
        senderOnly = true;
    }
    if (!signal.isValid())
        bindingError(component, event, form, handler,
                     QStringLiteral("o componente (%1) não tem esse evento.")
                         .arg(shortClassName(cmo->className())));

    const QMetaObject *fmo = form->metaObject();
    const QByteArray handlerName = handler.toLatin1();
    bool nameFound = false;
    for (int i = fmo->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = fmo->method(i);
        if (m.name() != handlerName
            || (m.methodType() != QMetaMethod::Method && m.methodType() != QMetaMethod::Slot))
            continue;
        // Separates the two errors at the end: a method with the wrong parameters, or no such
        // method.
        nameFound = true;
        bool match;
        if (senderOnly) {
            match = m.parameterCount() == 1
                && QMetaObject::normalizedType(m.parameterTypeName(0).constData()) == "QObject*";
        } else {
            // The counts must be equal, so unlike an ordinary Qt slot a handler cannot leave out
            // trailing arguments.
            match = m.parameterCount() == signal.parameterCount();
            for (int p = 0; match && p < m.parameterCount(); ++p)
                match = sameType(m, p, signal, p);
        }
        if (!match)
            continue;
        auto *binding = new TEventBinding(component, form, i, senderOnly);
        // Connecting by index checks no types, which is why they were compared above. The direct
        // connection runs the handler before the emit returns, while the argument pointers are
        // still valid.
        if (!QMetaObject::connect(component, signal.methodIndex(), binding,
                                  TEventBinding::slotIndex(), Qt::DirectConnection)) {
            delete binding;
            bindingError(component, event, form, handler,
                         QStringLiteral("a ligação ao evento falhou."));
        }
        // The first match ends the search. Each call adds its own binding, so binding the same
        // pair twice runs the handler twice.
        return;
    }
    const QString expected = senderOnly ? QStringLiteral("(QObject*)") : parameterList(signal);
    if (nameFound)
        bindingError(component, event, form, handler,
                     QStringLiteral("o método não tem os parâmetros do evento %1.").arg(expected));
    bindingError(component, event, form, handler,
                 QStringLiteral("o formulário não tem esse método (Q_INVOKABLE %1%2).")
                     .arg(handler, expected));
}
