/*
 * Converts, compares and writes through a value whose type is the index of the alternative held in
 * m_value. The scalar conversions switch on type(), give zero, false or empty for null, and throw
 * EConvertError for types they do not take. Container and packet accessors do not throw: they give
 * an empty container or nullptr on another type. References hold bare pointers that are read at
 * the time of the call. Arrays, maps, packets and deltas are held through shared pointers to const
 * objects.
 */
#include "variant.h"

#include "datapacket.h"
#include "errors.h"
#include "formats.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Static, so the reference toArray() hands out outlives the call.
const VariantArray &emptyArray()
{
    static const VariantArray a;
    return a;
}

const VariantMap &emptyMap()
{
    static const VariantMap m;
    return m;
}

// Marked noreturn so that the conversions can end their default case here without returning a
// value.
[[noreturn]] void cannotConvert(const Variant &v, const char *target)
{
    throw EConvertError(QStringLiteral("Não é possível converter um valor do tipo %1 em %2")
                            .arg(Variant::typeName(v.type()), QString::fromUtf8(target)));
}

// Text to number in the user's format: decimal comma, no thousands separator.
double parseFloat(const QString &s)
{
    const QString t = s.trimmed();
    const FormatSettings &fs = FormatSettings::current();
    QByteArray ascii;
    ascii.reserve(t.size());
    bool ok = !t.isEmpty();
    // Rewrites the text with a point for std::from_chars, which ignores the locale. With a decimal
    // comma, "12,5" becomes "12.5", while "1.234,5" is refused at its point.
    for (QChar c : t) {
        if (c == fs.decimalSeparator)
            ascii.append('.');
        else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+' || c == u'e' || c == u'E')
            ascii.append(char(c.unicode()));
        else {
            ok = false;
            break;
        }
    }
    double d = 0;
    if (ok) {
        const char *begin = ascii.constData();
        const char *end = begin + ascii.size();
        // std::from_chars does not accept a leading plus sign.
        if (*begin == '+')
            ++begin;
        const auto r = std::from_chars(begin, end, d);
        // Parsing must use up the whole text: "12-3" passes the character filter but stops after
        // 12 and is refused.
        ok = r.ec == std::errc() && r.ptr == end && std::isfinite(d);
    }
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' não é um número válido").arg(s));
    return d;
}

// Accepts whole numbers only, so "12,0" is refused here even where parseFloat() takes it; so is a
// number beyond qint64.
qint64 parseInteger(const QString &s)
{
    bool ok = false;
    const qint64 i = s.trimmed().toLongLong(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' não é um número inteiro válido").arg(s));
    return i;
}

qint64 floatToInteger(double d)
{
    // Round half away from zero; refuse what qint64 cannot hold.
    const double r = std::round(d);
    // The bound lies a little below 2^63, about 9.223e18, so the cast below is always defined. NaN
    // and infinities fail the first test.
    if (!std::isfinite(r) || r < -9.2e18 || r > 9.2e18)
        throw EConvertError(
            QStringLiteral("O número %1 não cabe em um inteiro").arg(FloatToStr(d)));
    return qint64(r);
}

// Cells are compared with Variant's ==, so an integer 1 matches a float 1.0 in the same place.
bool rowsEqual(const PacketRow &a, const PacketRow &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace

Variant::Variant(const VariantArray &a)
    : m_value(std::make_shared<const VariantArray>(a))
{ }
Variant::Variant(VariantArray &&a)
    : m_value(std::make_shared<const VariantArray>(std::move(a)))
{ }
Variant::Variant(const VariantMap &m)
    : m_value(std::make_shared<const VariantMap>(m))
{ }
Variant::Variant(VariantMap &&m)
    : m_value(std::make_shared<const VariantMap>(std::move(m)))
{ }
// A null pointer leaves the value Null, so a value of type Packet holds a real object, which
// operator== relies on when it dereferences without a test.
Variant::Variant(std::shared_ptr<const DataPacket> packet)
{
    if (packet)
        m_value = std::move(packet);
}
Variant::Variant(std::shared_ptr<const DeltaPacket> delta)
{
    if (delta)
        m_value = std::move(delta);
}

// Keeps only the pointer: the string must outlive this value and its copies. A null pointer is
// allowed and reads as Null or as empty text.
Variant Variant::byRef(QString *s)
{
    Variant v;
    v.m_value = StringRef { s };
    return v;
}

Variant Variant::byRefDate(double *oleDate)
{
    Variant v;
    v.m_value = DateRef { oleDate };
    return v;
}

// A new alternative must take the same position in both lists, or each type after it is misread.
Variant::Type Variant::type() const
{
    // The alternatives are declared in the order of Type.
    return Type(m_value.index());
}

bool Variant::isString() const
{
    const Type t = type();
    return t == Type::String || t == Type::StringRef;
}

bool Variant::isDateTime() const
{
    const Type t = type();
    return t == Type::DateTime || t == Type::DateTimeRef;
}

bool Variant::isByRef() const
{
    const Type t = type();
    return t == Type::StringRef || t == Type::DateTimeRef;
}

// The result is a copy of the target's present content; later changes to the target do not show in
// it.
Variant Variant::deref() const
{
    if (const auto *r = std::get_if<StringRef>(&m_value))
        return r->p ? Variant(*r->p) : Variant();
    if (const auto *r = std::get_if<DateRef>(&m_value))
        return r->p ? Variant::fromDateTime(*r->p) : Variant();
    return *this;
}

// Text is true or false in any letter case, otherwise a number, so "0" is false and "2" true.
// Blank text throws, since parseFloat() refuses it; dates throw too.
bool Variant::toBool() const
{
    switch (type()) {
    case Type::Null:
        return false;
    case Type::Boolean:
        return std::get<bool>(m_value);
    case Type::Integer:
        return std::get<qint64>(m_value) != 0;
    case Type::Float:
        return std::get<double>(m_value) != 0.0;
    case Type::String:
    case Type::StringRef: {
        const QString s = toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return parseFloat(s) != 0.0;
    }
    default:
        cannotConvert(*this, "lógico");
    }
}

qint64 Variant::toInteger() const
{
    switch (type()) {
    case Type::Null:
        return 0;
    case Type::Boolean:
        return std::get<bool>(m_value) ? 1 : 0;
    case Type::Integer:
        return std::get<qint64>(m_value);
    case Type::Float:
        return floatToInteger(std::get<double>(m_value));
    case Type::DateTime:
    case Type::DateTimeRef:
        // The time of day is cut off before the rounding: 45000.75 gives 45000, where rounding
        // alone would give the next day, 45001.
        return floatToInteger(std::trunc(toDateTime()));
    case Type::String:
    case Type::StringRef:
        return parseInteger(toString());
    default:
        cannotConvert(*this, "inteiro");
    }
}

double Variant::toFloat() const
{
    switch (type()) {
    case Type::Null:
        return 0.0;
    case Type::Boolean:
        return std::get<bool>(m_value) ? 1.0 : 0.0;
    case Type::Integer:
        // Integers beyond 2^53 may lose their last digits here.
        return double(std::get<qint64>(m_value));
    case Type::Float:
        return std::get<double>(m_value);
    case Type::DateTime:
    case Type::DateTimeRef:
        return toDateTime();
    case Type::String:
    case Type::StringRef:
        return parseFloat(toString());
    default:
        cannotConvert(*this, "número");
    }
}

// Numbers are taken as day values unchanged, and text goes through StrToDateTime(). Booleans are
// refused here, although toFloat() accepts them.
double Variant::toDateTime() const
{
    switch (type()) {
    case Type::Null:
        return 0.0;
    case Type::Integer:
        return double(std::get<qint64>(m_value));
    case Type::Float:
        return std::get<double>(m_value);
    case Type::DateTime:
        return std::get<OleDate>(m_value).value;
    case Type::DateTimeRef: {
        const double *p = std::get<DateRef>(m_value).p;
        return p ? *p : 0.0;
    }
    case Type::String:
    case Type::StringRef:
        return StrToDateTime(toString());
    default:
        cannotConvert(*this, "data");
    }
}

// Null and empty text both give an empty string, so a caller who must tell them apart has to test
// the type first.
QString Variant::toString() const
{
    switch (type()) {
    case Type::Null:
        return QString();
    case Type::Boolean:
        return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Integer:
        return QString::number(std::get<qint64>(m_value));
    case Type::Float:
        return FloatToStr(std::get<double>(m_value));
    case Type::DateTime:
    case Type::DateTimeRef:
        return DateTimeToStr(toDateTime());
    case Type::String:
        return std::get<QString>(m_value);
    case Type::StringRef: {
        const QString *p = std::get<StringRef>(m_value).p;
        return p ? *p : QString();
    }
    case Type::Bytes:
        // The bytes are read as UTF-8, the counterpart of toBytes(), which writes text as UTF-8.
        return QString::fromUtf8(std::get<QByteArray>(m_value));
    default:
        cannotConvert(*this, "texto");
    }
}

QByteArray Variant::toBytes() const
{
    switch (type()) {
    case Type::Null:
        return QByteArray();
    case Type::Bytes:
        return std::get<QByteArray>(m_value);
    case Type::String:
    case Type::StringRef:
        return toString().toUtf8();
    default:
        cannotConvert(*this, "binário");
    }
}

// Returns a reference into the shared array, so it must not be kept beyond the last value holding
// that array.
const VariantArray &Variant::toArray() const
{
    if (const auto *a = std::get_if<ArrayPtr>(&m_value))
        return **a;
    return emptyArray();
}

const VariantMap &Variant::toMap() const
{
    if (const auto *m = std::get_if<MapPtr>(&m_value))
        return **m;
    return emptyMap();
}

// Goes through the entries in order. A missing key, a key holding Null and a value that is not a
// map all give Null.
Variant Variant::value(const QString &key) const
{
    for (const auto &[k, v] : toMap()) {
        if (k == key)
            return v;
    }
    return Variant();
}

std::shared_ptr<const DataPacket> Variant::toPacket() const
{
    if (const auto *p = std::get_if<PacketPtr>(&m_value))
        return *p;
    return nullptr;
}

// Hands the packet over for changing, without a copy, only when this value holds the last
// reference. Otherwise it returns nullptr and the value stays as it was. No other thread may be
// copying this value meanwhile, or the count could be out of date.
std::shared_ptr<DataPacket> Variant::takeSolePacket()
{
    auto *p = std::get_if<PacketPtr>(&m_value);
    if (!p || p->use_count() != 1)
        return nullptr;
    PacketPtr sole = std::move(*p);
    // The move left a null pointer behind; resetting to Null keeps the rule that a Packet value
    // has an object.
    m_value = std::monostate();
    // Packets are made as mutable objects and only shared as const; with the
    // last reference in hand, nobody else can see this one change.
    return std::const_pointer_cast<DataPacket>(std::move(sole));
}

std::shared_ptr<const DeltaPacket> Variant::toDelta() const
{
    if (const auto *p = std::get_if<DeltaPtr>(&m_value))
        return *p;
    return nullptr;
}

// Const because it changes the target and not this value. A null target ignores the assignment,
// and if the conversion of v throws, the target keeps its content.
void Variant::assignRef(const Variant &v) const
{
    if (const auto *r = std::get_if<StringRef>(&m_value)) {
        if (r->p)
            *r->p = v.toString();
        return;
    }
    if (const auto *r = std::get_if<DateRef>(&m_value)) {
        if (r->p)
            *r->p = v.toDateTime();
        return;
    }
    throw EConvertError(
        QStringLiteral("Um valor do tipo %1 não é uma referência").arg(typeName(type())));
}

bool operator==(const Variant &a, const Variant &b)
{
    // Ends after one round, since deref() never returns a reference.
    if (a.isByRef() || b.isByRef())
        return a.deref() == b.deref();
    using T = Variant::Type;
    const T ta = a.type();
    const T tb = b.type();
    const bool numA = ta == T::Integer || ta == T::Float;
    const bool numB = tb == T::Integer || tb == T::Float;
    if (numA && numB) {
        // Two integers are compared exactly: 9007199254740992 and 9007199254740993 become the same
        // double and would wrongly match through toFloat().
        if (ta == T::Integer && tb == T::Integer)
            return std::get<qint64>(a.m_value) == std::get<qint64>(b.m_value);
        return a.toFloat() == b.toFloat();
    }
    // Apart from integer and float, types do not mix: a date differs from a float of the same
    // value, and Null from empty text.
    if (ta != tb)
        return false;
    switch (ta) {
    case T::Null:
        return true;
    case T::Boolean:
        return std::get<bool>(a.m_value) == std::get<bool>(b.m_value);
    case T::DateTime:
        return std::get<OleDate>(a.m_value) == std::get<OleDate>(b.m_value);
    case T::String:
        return std::get<QString>(a.m_value) == std::get<QString>(b.m_value);
    case T::Bytes:
        return std::get<QByteArray>(a.m_value) == std::get<QByteArray>(b.m_value);
    case T::Array:
        return a.toArray() == b.toArray();
    case T::Map:
        return a.toMap() == b.toMap();
    case T::Packet: {
        const auto &pa = *a.toPacket();
        const auto &pb = *b.toPacket();
        // Copies of one value share the packet, so the same object is settled without going
        // through its rows.
        if (&pa == &pb)
            return true;
        if (pa.fields != pb.fields || pa.rowCount() != pb.rowCount())
            return false;
        // If either packet is held by column, both are read through row(), which gives the two
        // forms the same shape; otherwise the stored rows are compared directly.
        if (pa.columns || pb.columns) {
            for (size_t i = 0; i < pa.rowCount(); ++i) {
                if (!rowsEqual(pa.row(i), pb.row(i)))
                    return false;
            }
            return true;
        }
        for (size_t i = 0; i < pa.rows.size(); ++i) {
            if (!rowsEqual(pa.rows[i], pb.rows[i]))
                return false;
        }
        return true;
    }
    case T::Delta: {
        const auto &da = *a.toDelta();
        const auto &db = *b.toDelta();
        if (&da == &db)
            return true;
        if (da.fields != db.fields || da.changes.size() != db.changes.size())
            return false;
        // Changes must match in order, each in its kind and in both its old and its new row.
        for (size_t i = 0; i < da.changes.size(); ++i) {
            const DeltaChange &ca = da.changes[i];
            const DeltaChange &cb = db.changes[i];
            if (ca.kind != cb.kind || !rowsEqual(ca.oldRow, cb.oldRow)
                || !rowsEqual(ca.newRow, cb.newRow))
                return false;
        }
        return true;
    }
    // References were resolved at the top, so their types do not arrive here.
    default:
        return false;
    }
}

QString Variant::typeName(Type t)
{
    // Without a default case, compilers can warn when a new Type has no name here.
    switch (t) {
    case Type::Null:
        return QStringLiteral("nulo");
    case Type::Boolean:
        return QStringLiteral("lógico");
    case Type::Integer:
        return QStringLiteral("inteiro");
    case Type::Float:
        return QStringLiteral("número");
    case Type::DateTime:
        return QStringLiteral("data");
    case Type::String:
        return QStringLiteral("texto");
    case Type::StringRef:
        return QStringLiteral("referência a texto");
    case Type::DateTimeRef:
        return QStringLiteral("referência a data");
    case Type::Bytes:
        return QStringLiteral("binário");
    case Type::Array:
        return QStringLiteral("lista");
    case Type::Map:
        return QStringLiteral("mapa");
    case Type::Packet:
        return QStringLiteral("pacote de dados");
    case Type::Delta:
        return QStringLiteral("pacote de alterações");
    }
    return QString();
}
