#pragma once

#include <QLabel>

// A one-line label for a field that may be narrower than its text (the status
// bar's ambient readout on a small screen). Centred when the text fits; else
// it shows as many whole words from the start as fit, followed by "…" (and the
// word kept to the end, if one is named and fits), so a
// figure is never shown cut (a "-2." of "-2.4%"). The tool tip, when set,
// gets the whole text as its first line.
class WordElidingLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString shownText READ shownText)
public:
    explicit WordElidingLabel(QWidget* parent = nullptr);

    // The text as drawn in the width the label has now.
    QString shownText() const;
    // The words of `text` that fit in `width` at `metrics`, then "…". With
    // `keptTail`, the last word that begins with it stays after the "…" and
    // the words before it give way first, as long as "…" and it fit.
    static QString elideWords(const QString& text, const QFontMetrics& metrics, int width,
                              const QString& keptTail = QString());
    // The word (beginning with `marker`) that is worth more than the words
    // before it and stays when the text is cut.
    void setKeptTail(const QString& marker);

    void setDescription(const QString& description);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString description;
    QString keptTail;
};
