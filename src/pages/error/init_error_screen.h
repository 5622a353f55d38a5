#pragma once

#include "common/clock.h"

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;

// What the program shows instead of its window when start-up fails: the error and where it happened,
// both selectable, and a button that copies them for a bug report. Nothing else runs behind it.
class InitErrorScreen : public QWidget
{
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds copiedMessageDuration{2000};

    InitErrorScreen(QString error, QString stackTrace, QWidget *parent = nullptr);

    // "=== ERROR ===\n" + error + "\n\n=== STACK TRACE ===\n" + stack trace.
    static QString detailsText(const QString &error, const QString &stackTrace);

    const QString &error() const { return m_error; }
    const QString &stackTrace() const { return m_stackTrace; }

    QLabel *titleLabel() const { return m_title; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *stackTraceLabel() const { return m_traceLabel; }
    QPushButton *copyButton() const { return m_copy; }
    // The short confirmation after copying; hidden otherwise.
    QLabel *copiedMessage() const { return m_copied; }

    // What the copy button does.
    void copyDetails();

    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void placeFloating();

    QString m_error;
    QString m_stackTrace;
    QLabel *m_title = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_traceLabel = nullptr;
    QPushButton *m_copy = nullptr;
    QLabel *m_copied = nullptr;
    std::optional<Timer> m_copiedTimer;
};
