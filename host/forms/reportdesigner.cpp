#include "reportdesigner.h"

#include "application.h"
#include "form.h"

#include <errors.h>
#include <personseam.h>

TParam *TParams::Add(const QString &name)
{
    if (TParam *p = FindParam(name))
        return p;
    m_params.push_back(std::make_unique<TParam>(name));
    return m_params.back().get();
}

TParam *TParams::FindParam(const QString &name) const
{
    for (const auto &p : m_params) {
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0)
            return p.get();
    }
    return nullptr;
}

TParam *TParams::ParamByName(const QString &name) const
{
    if (TParam *p = FindParam(name))
        return p;
    throw Exception(QStringLiteral("Parâmetro %1 não encontrado.").arg(name));
}

bool ExistParam(const TParams *params, const QString &name)
{
    return params && params->FindParam(name);
}

TReportDesignerDialog::TReportDesignerDialog(QObject *parent)
    : QObject(parent)
{ }

bool TReportDesignerDialog::GetQueryParams()
{
    const int failuresBefore = Application()->boundaryFailures();
    Q_EMIT BeforeGetQueryParams(this, &m_params);
    return Application()->boundaryFailures() == failuresBefore;
}

int TReportDesignerDialog::Execute(QWidget *parent)
{
    if (!GetQueryParams())
        return mrNone;
    TPersonSeam *seam = personSeam();
    if (!seam)
        throw Exception(QStringLiteral("Nenhum serviço de diálogo instalado."));
    return seam->runDialog(parent, QStringLiteral("report"), this);
}
