#pragma once

#include <QFont>
#include <QLabel>
#include <QStringList>

// A label that can draw its text turned by 270 degrees (reading bottom to top),
// for vertical axis titles.
class VerticalLabel : public QLabel
{
    Q_OBJECT
public:
    explicit VerticalLabel(QWidget* parent = nullptr);
    explicit VerticalLabel(const QString& text, QWidget* parent = nullptr);

    void setVertical(bool vertical);
    bool isVertical() const { return vertical; }

    // The lines an upright text is drawn in at the label's height.
    QStringList shownLines() const { return fitAlong(height()).lines; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Fit {
        QStringList lines;
        QFont font;
    };
    // The text along `length` pixels: one line drawn down to seven tenths of
    // its size, else two lines (the words before the last space, then the
    // last word: a title's name over its unit) likewise, else one line that
    // loses its middle.
    Fit fitAlong(int length) const;
    // The width the upright lines take beyond one.
    int extraWidth() const;

    bool vertical = false;
    int shownLineCount = 1;
};
