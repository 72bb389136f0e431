/*
 * Text changes restart the timer, and its timeout announces the text.
 */
#include "DelayedLineEdit.h"

#include <QTimer>

DelayedLineEdit::DelayedLineEdit(QWidget* parent, int delay)
    : QLineEdit(parent)
{
    setUpAnnouncement(this, delay, [this] { slot_sendDelayedTextChanged(); });
    // textChanged also fires for setText, which is why setTextWithoutSignal stops the timer
    // afterwards.
    connect(this, &QLineEdit::textChanged, timer, qOverload<>(&QTimer::start));
}

void DelayedLineEdit::slot_sendDelayedTextChanged()
{
    Q_EMIT signal_delayedTextChanged(text());
}

void DelayedLineEdit::setTextWithoutSignal(const QString& text)
{
    setText(text);
    timer->stop();
}
