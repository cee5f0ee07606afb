#pragma once

#include <QMainWindow>

class QLabel;
class QMdiArea;

// The shell's MDI main window: the screens open inside it, the menu lists
// them, the status bar says who is logged in where.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    QMdiArea *mdiArea() const { return m_mdiArea; }
    void setSession(const QString &operatorCode, const QString &branch, const QString &server);

    // Opens the screen of code through LoadBPL; a failure is shown through
    // the application's error handling. True when it opened.
    bool openScreen(const QString &code);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void askScreenCode();

    QMdiArea *m_mdiArea;
    QLabel *m_operator;
    QLabel *m_branch;
    QLabel *m_server;
};
