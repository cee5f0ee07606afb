#pragma once

#include <login.h>

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks for operator and password and logs in at the application server. A
// refused login keeps the dialog open with the server's message, so the
// person can try again.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    using LoginFunction = std::function<TLoginResult(
        const QString &host, int port, const QString &operatorCode, const QString &password)>;

    LoginDialog(const QString &host, int port, QWidget *parent = nullptr);

    void setOperator(const QString &operatorCode);
    // For entering an expired session again: the operator is shown and
    // cannot be changed; only the password is asked.
    void setOperatorFixed(const QString &operatorCode);
    bool operatorFixed() const { return !m_fixedOperator.isEmpty(); }
    void setError(const QString &message);
    QString errorText() const;
    // The real Login by default.
    void setLoginFunction(LoginFunction login) { m_login = std::move(login); }

    // Tries the login with what is typed; true on success (the result is
    // then in result()).
    bool tryLogin();
    const TLoginResult &loginResult() const { return m_result; }

    void accept() override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeightToText();

    QString m_host;
    int m_port;
    QString m_fixedOperator;
    LoginFunction m_login;
    TLoginResult m_result;
    QLineEdit *m_operator;
    QLineEdit *m_password;
    QLabel *m_notice;
    QLabel *m_error;
    QPushButton *m_ok;
};
