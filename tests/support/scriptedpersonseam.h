#pragma once

#include <personseam.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

// The person, as a test scripts it. Installs itself on construction and puts
// the previous seam back on destruction. Every request is recorded; answers
// are taken from the queues in order. A request with nothing queued for it
// gets the neutral answer (first button of a message box; cancel elsewhere)
// and, except for message boxes, is listed in unexpected().
class TScriptedPersonSeam : public TPersonSeam
{
public:
    struct Message
    {
        QString text;
        QString caption;
        int flags = 0;
    };
    struct Choice
    {
        QString title;
        int rowCount = 0;
        QString keyField; // empty for a single choice
        QStringList keysIn; // the pre-selected keys of a multiple choice
    };
    // Runs while a form is "shown modally": the form is visible; its activation
    // by the window system is not waited for, and is dropped once it is hidden.
    // It should end the showing as the person would (a confirm button, Close,
    // setModalResult); a form still open afterwards is closed.
    using ModalScript = std::function<void(QWidget *form)>;

    TScriptedPersonSeam();
    ~TScriptedPersonSeam() override;
    TScriptedPersonSeam(const TScriptedPersonSeam &) = delete;
    TScriptedPersonSeam &operator=(const TScriptedPersonSeam &) = delete;

    void queueAnswer(int id) { m_answers.push_back(id); }
    void queueModal(ModalScript script) { m_modals.push_back(std::move(script)); }
    // A row (0-based) to choose, or std::nullopt to cancel.
    void queueRow(std::optional<int> row) { m_rows.push_back(row); }
    void queueKeys(std::optional<QStringList> keys)
    {
        m_keys.emplace_back(keys.has_value(), keys.value_or(QStringList()));
    }
    void queueDialog(int result) { m_dialogs.push_back(result); }

    const QList<Message> &messages() const { return m_messages; }
    QStringList messageTexts() const;
    const QStringList &modalForms() const { return m_modalForms; } // object names
    const QList<Choice> &choices() const { return m_choices; }
    const QStringList &dialogs() const { return m_dialogKinds; }
    const QStringList &unexpected() const { return m_unexpected; }
    void clear();

    int messageBox(QWidget *parent, const QString &text, const QString &caption,
                   int flags) override;
    int showModal(QWidget *form) override;
    bool chooseRow(QWidget *parent, const QString &title, TDataSet *rows, int *chosenRow) override;
    bool chooseRows(QWidget *parent, const QString &title, TDataSet *rows, const QString &keyField,
                    QStringList *keys) override;
    int runDialog(QWidget *parent, const QString &kind, QObject *subject) override;

private:
    TPersonSeam *m_previous;
    std::deque<int> m_answers;
    std::deque<ModalScript> m_modals;
    std::deque<std::optional<int>> m_rows;
    std::deque<std::pair<bool, QStringList>> m_keys; // false: cancel
    std::deque<int> m_dialogs;
    QList<Message> m_messages;
    QStringList m_modalForms;
    QList<Choice> m_choices;
    QStringList m_dialogKinds;
    QStringList m_unexpected;
};
