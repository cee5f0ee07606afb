#pragma once

#include "hostcore_global.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>
#include <utility>
#include <variant>

struct DataPacket;
struct DeltaPacket;
class Variant;

using VariantArray = QList<Variant>;
// Ordered key/value pairs: the wire's envelopes ({"ok", "data"}) and login replies.
using VariantMap = QList<std::pair<QString, Variant>>;

// OLE Automation date: days since 1899-12-30, time of day as the fraction.
struct OleDate
{
    double value = 0.0;
    friend bool operator==(OleDate a, OleDate b) { return a.value == b.value; }
};

// The value type of the remote calls and of the client tables' cells.
// By-reference values point at the caller's variable; reading one reads the
// variable at that moment, and it travels on the wire as its value.
class HOSTCORE_EXPORT Variant
{
public:
    enum class Type {
        Null,
        Boolean,
        Integer,
        Float,
        DateTime,
        String,
        StringRef,
        DateTimeRef,
        Bytes,
        Array,
        Map,
        Packet,
        Delta,
    };

    Variant() = default;
    Variant(std::nullptr_t) { }
    Variant(bool b)
        : m_value(b)
    { }
    Variant(int i)
        : m_value(qint64(i))
    { }
    Variant(qint64 i)
        : m_value(i)
    { }
    Variant(double d)
        : m_value(d)
    { }
    Variant(OleDate d)
        : m_value(d)
    { }
    Variant(const QString &s)
        : m_value(s)
    { }
    Variant(QString &&s)
        : m_value(std::move(s))
    { }
    Variant(const char *s)
        : m_value(QString::fromUtf8(s))
    { }
    Variant(const QByteArray &bytes)
        : m_value(bytes)
    { }
    Variant(const VariantArray &a);
    Variant(VariantArray &&a);
    Variant(const VariantMap &m);
    Variant(VariantMap &&m);
    Variant(std::shared_ptr<const DataPacket> packet);
    Variant(std::shared_ptr<const DeltaPacket> delta);

    static Variant fromDateTime(double oleDate) { return Variant(OleDate { oleDate }); }
    // By-reference values: the pointee must outlive the Variant.
    static Variant byRef(QString *s);
    static Variant byRefDate(double *oleDate);

    Type type() const;
    bool isNull() const { return type() == Type::Null; }
    bool isString() const; // String or StringRef
    bool isDateTime() const; // DateTime or DateTimeRef
    bool isByRef() const;
    bool isArray() const { return type() == Type::Array; }
    bool isPacket() const { return type() == Type::Packet; }

    // The value with any reference resolved (a by-value copy).
    Variant deref() const;

    // Conversions; a Null reads as false, 0, 0.0 or the empty text.
    // They throw EConvertError where the value has no sensible meaning in
    // the asked kind (e.g. the text "abc" as a float).
    bool toBool() const;
    qint64 toInteger() const;
    double toFloat() const;
    double toDateTime() const; // OLE date
    QString toString() const; // general float text and default date text, pt_BR
    QByteArray toBytes() const;
    const VariantArray &toArray() const; // empty array for other types
    const VariantMap &toMap() const;
    // Value of key in a Map; Null when absent.
    Variant value(const QString &key) const;
    std::shared_ptr<const DataPacket> toPacket() const; // null for other types
    // The packet of a value that holds the only reference to it, handed over
    // whole so that its rows can be moved out; the value becomes Null. Null,
    // with the value untouched, when the packet is shared or there is none.
    std::shared_ptr<DataPacket> takeSolePacket();
    std::shared_ptr<const DeltaPacket> toDelta() const;

    // Writes through a by-reference value; throws for other types.
    void assignRef(const Variant &v) const;

    // Value equality after dereferencing; Integer 1 == Float 1.0.
    friend HOSTCORE_EXPORT bool operator==(const Variant &a, const Variant &b);
    friend bool operator!=(const Variant &a, const Variant &b) { return !(a == b); }

    static QString typeName(Type t);

private:
    struct StringRef
    {
        QString *p;
    };
    struct DateRef
    {
        double *p;
    };
    using ArrayPtr = std::shared_ptr<const VariantArray>;
    using MapPtr = std::shared_ptr<const VariantMap>;
    using PacketPtr = std::shared_ptr<const DataPacket>;
    using DeltaPtr = std::shared_ptr<const DeltaPacket>;
    std::variant<std::monostate, bool, qint64, double, OleDate, QString, StringRef, DateRef,
                 QByteArray, ArrayPtr, MapPtr, PacketPtr, DeltaPtr>
        m_value;
};

Q_DECLARE_METATYPE(Variant)
