/*
 * Builds the login form in code and keeps it open until a login succeeds or the person cancels.
 * accept() goes through tryLogin(), which checks both fields, runs the function in m_login and
 * then either stores the result or shows the refusal in the error label. The caller prepares the
 * dialog before showing it, with an operator to start from or a fixed one for an expired session.
 * Messages change the height the texts need, so layout requests and resizes both end in
 * fitHeightToText().
 */
#include "logindialog.h"

#include <errors.h>
#include <screen.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

// m_login starts as the real Login, so a caller that sets no function still gets a working dialog.
// Host and port are kept for every attempt made from this dialog.
LoginDialog::LoginDialog(const QString &host, int port, QWidget *parent)
    : QDialog(parent)
    , m_host(host)
    , m_port(port)
    , m_login(&Login)
{
    setObjectName(QStringLiteral("dlgLogin"));
    setWindowTitle(tr("Entrar"));

    m_operator = new QLineEdit(this);
    m_operator->setObjectName(QStringLiteral("edtOperador"));
    m_operator->setMaxLength(12);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtSenha"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMaxLength(128);

    auto *lblOperador = new QLabel(tr("&Operador"), this);
    lblOperador->setObjectName(QStringLiteral("lblOperador"));
    lblOperador->setBuddy(m_operator);
    auto *lblSenha = new QLabel(tr("&Senha"), this);
    lblSenha->setObjectName(QStringLiteral("lblSenha"));
    lblSenha->setBuddy(m_password);

    auto *lblServidor = new QLabel(tr("Servidor: %1:%2").arg(host).arg(port), this);
    lblServidor->setObjectName(QStringLiteral("lblServidor"));

    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("lblAviso"));
    m_notice->setWordWrap(true);
    // A hidden label takes no room in the layout, so the form starts compact and grows when the
    // notice or an error is shown.
    m_notice->hide();

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("lblErro"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #b00000"));
    m_error->hide();

    // Wide enough that a server's message reads in a few lines, not a column.
    const int messageWidth = fontMetrics().averageCharWidth() * 44;
    m_notice->setMinimumWidth(messageWidth);
    m_error->setMinimumWidth(messageWidth);

    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(tr("&Entrar"), QDialogButtonBox::AcceptRole);
    m_ok->setObjectName(QStringLiteral("btnEntrar"));
    m_ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(tr("&Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    // The button box closes nothing by itself. Its accepted signal runs this class's accept(),
    // which may refuse to close.
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LoginDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(lblOperador, m_operator);
    form->addRow(lblSenha, m_password);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_notice);
    layout->addLayout(form);
    layout->addWidget(lblServidor);
    layout->addWidget(m_error);
    layout->addWidget(buttons);

    setTabOrder(m_operator, m_password);
    setTabOrder(m_password, m_ok);
    setTabOrder(m_ok, cancel);
}

// With no operator known the typing starts in the operator field; otherwise only the password is
// left to type, so the focus goes there.
void LoginDialog::setOperator(const QString &operatorCode)
{
    m_operator->setText(operatorCode);
    (operatorCode.isEmpty() ? m_operator : m_password)->setFocus();
}

void LoginDialog::setOperatorFixed(const QString &operatorCode)
{
    setWindowTitle(tr("Entrar novamente"));
    m_notice->setText(tr("Sua sessão expirou. Digite novamente a senha do operador %1 para "
                         "continuar; as telas abertas e o que foi digitado são mantidos.")
                          .arg(operatorCode));
    m_notice->show();
    // A screen reader announces the dialog with the reason it came back.
    setAccessibleDescription(m_notice->text());
    // tryLogin() uses this copy and not the field, whose text is cut at 12 characters. A non-empty
    // copy is also what makes operatorFixed() true.
    m_fixedOperator = operatorCode;
    m_operator->setText(operatorCode);
    m_operator->setReadOnly(true);
    // Tab goes from the password to the buttons only.
    m_operator->setFocusPolicy(Qt::NoFocus);
    m_password->setFocus();
}

// An empty message hides the label and clears both descriptions, so one call serves to show an
// error and to take it away.
void LoginDialog::setError(const QString &message)
{
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    // The focus goes back to a field; a screen reader hears the message there.
    m_operator->setAccessibleDescription(message);
    m_password->setAccessibleDescription(message);
}

QString LoginDialog::errorText() const
{
    return m_error->text();
}

bool LoginDialog::tryLogin()
{
    // Only a typed operator is trimmed; a fixed one goes to the login exactly as it was given.
    const QString op = operatorFixed() ? m_fixedOperator : m_operator->text().trimmed();
    if (op.isEmpty()) {
        setError(tr("Informe o operador."));
        m_operator->setFocus();
        return false;
    }
    // The password is not trimmed: spaces are part of it, and one made only of spaces is still
    // sent.
    if (m_password->text().isEmpty()) {
        setError(tr("Informe a senha."));
        m_password->setFocus();
        return false;
    }
    Screen::setCursor(crHourGlass);
    try {
        // m_result changes only when the login function returns. A refusal jumps to the handler
        // and leaves the former value in place.
        m_result = m_login(m_host, m_port, op, m_password->text());
        Screen::setCursor(crDefault);
    } catch (const Exception &e) {
        Screen::setCursor(crDefault);
        setError(e.Message());
        m_password->clear();
        m_password->setFocus();
        return false;
    }
    // The typed password is dropped after success too, so it does not stay in the field while the
    // dialog object lives on.
    m_password->clear();
    setError(QString());
    return true;
}

bool LoginDialog::event(QEvent *event)
{
    // The base class handles the event first, so the measuring below works on the layout's new
    // state.
    const bool handled = QDialog::event(event);
    // A new message, or the notice, asks for a new layout.
    if (event->type() == QEvent::LayoutRequest)
        fitHeightToText();
    return handled;
}

// Another width wraps the messages differently, so the height needed is worked out again.
void LoginDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    fitHeightToText();
}

// A shown window does not grow by itself when a wrapped message gets more
// lines: its layout would squeeze the fields and cut the message instead.
// The dialog is kept at least as tall as its texts need at its width.
void LoginDialog::fitHeightToText()
{
    QLayout *l = layout();
    if (!l || !isVisible())
        return;
    // Pending layout changes are applied first; otherwise the sizes read next could belong to the
    // former text.
    l->activate();
    const int needed = qMax(l->totalMinimumSize().height(), l->totalHeightForWidth(width()));
    // The resize below comes back here through resizeEvent(). By then minimum and height both fit,
    // so the second pass changes nothing and the recursion ends.
    if (minimumHeight() != needed)
        setMinimumHeight(needed);
    if (height() < needed)
        resize(width(), needed);
}

void LoginDialog::accept()
{
    if (tryLogin())
        QDialog::accept();
}
