#include "workerdb.h"

#include "httperror.h"

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <stdexcept>

namespace {

// Qt SQL names connections globally; each thread needs names of its own.
const QString &threadSuffix()
{
    static std::atomic<int> next { 0 };
    thread_local const QString suffix = QString::number(next.fetch_add(1));
    return suffix;
}

QString mainName()
{
    return QStringLiteral("appserver-main-") + threadSuffix();
}

QString authName()
{
    return QStringLiteral("appserver-auth-") + threadSuffix();
}

const QString unavailable = QStringLiteral(
    "O banco de dados do servidor de aplicação não está disponível. Tente novamente em "
    "alguns minutos; se o problema continuar, avise o suporte.");

template<typename Open> QSqlDatabase openOrFail(Open open)
{
    try {
        return open();
    } catch (const std::exception &e) {
        throw HttpError(500, unavailable, QString::fromUtf8(e.what()));
    }
}

} // namespace

namespace WorkerDb {

QSqlDatabase main(const DbSettings &settings)
{
    return openOrFail([&] { return openDatabase(settings, mainName()); });
}

QSqlDatabase auth(const DbSettings &settings)
{
    return openOrFail([&] { return openAuthDatabase(settings, authName()); });
}

void closeThisThread()
{
    for (const QString &name : { mainName(), authName() }) {
        if (!QSqlDatabase::contains(name))
            continue;
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
}

} // namespace WorkerDb
