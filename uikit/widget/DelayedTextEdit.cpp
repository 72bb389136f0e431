/*
 * Content changes restart a 300 ms timer, whose timeout announces the text without its formatting.
 */
#include "DelayedTextEdit.h"

#include <QTimer>

DelayedTextEdit::DelayedTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
    setUpAnnouncement(this, 300, [this] { slot_sendDelayedTextChanged(); });
    connect(this, &QTextEdit::textChanged, timer, qOverload<>(&QTimer::start));
}

void DelayedTextEdit::slot_sendDelayedTextChanged()
{
    Q_EMIT signal_delayedTextChanged(toPlainText());
}

void DelayedTextEdit::setTextWithoutSignal(const QString& text)
{
    setText(text);
    // Comes last, because setText itself starts the timer through textChanged.
    timer->stop();
}
