#pragma once

#include <QMap>
#include <QPixmap>
#include <QPrintPreviewDialog>
#include <QString>

class ComparePlot;
class LineEditWithHistory;
class QCustomPlot;
class QPushButton;
class QTextEdit;
class QTextDocument;
class QToolButton;

// The report's print preview: holds the report document while the template
// interpreter builds it, lays it out in pages on any printer (the preview, a
// real printer, a PDF file), and adds saving as PNG and mailing as PDF.
class PrintDialog : public QPrintPreviewDialog
{
    Q_OBJECT
public:
    PrintDialog(QPrinter* printer, QWidget* parent);
    ~PrintDialog() override;

    // ---- building the document (the interpreter)
    void insertHtml(const QString& html);
    void flushHtmlBuffer();
    void insertPageBreak();
    void insertImage(const QImage& image, const QSize& sizeMm, int dpi);
    void insertPlot(ComparePlot* plot, const QSize& sizeMm, int dpi);
    void insertColorMap(QCustomPlot* plot, const QSize& sizeMm, int dpi);
    void insertBackgroundImage(QImage& image, int page);
    void clear();

    // ---- output
    // A PDF file is written whole under its name or not at all: an earlier
    // file of that name survives a failure. The operator is told where the
    // PDF went or why it was not written (not for the mail's own PDF).
    void print(QPrinter* printer);
    QImage printToImage(int resolution);
    // The PDF's path, or empty when it could not be written.
    QString printToTmpPdf();

    // The pixel size of a size in millimetres at a dpi, and the factor a plot
    // is rasterised with so that it keeps its looks at about 600 dpi.
    static QSize pixelSize(const QSize& sizeMm, int dpi);
    static int plotScale(int dpi);

    QTextDocument* document() const;
    const QMap<int, QPixmap>& backgrounds() const { return pageBackgrounds; }
    const QString& pendingHtml() const { return htmlBuffer; }

    QToolButton* toolButton_saveImage = nullptr;
    LineEditWithHistory* customerEmail = nullptr;
    QPushButton* pushButton_emailCustomer = nullptr;
    QPushButton* pushButton_emailYourself = nullptr;

Q_SIGNALS:
    void signal_closeEvent();

public Q_SLOTS:
    void slot_sendEmailCustomer();
    void slot_sendEmailYourself();
    void slot_customerEmailChanged(const QString& email);
    void slot_printToImage();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool paintPages(QPrinter* printer);
    bool printPdfWhole(QPrinter* printer, const QString& target, QString* error);

    QPrinter* reportPrinter = nullptr;
    // Set while the mail's PDF is printed: its caller tells the outcome.
    bool pdfOutcomeQuiet = false;
    QString pdfError;
    QString htmlBuffer;
    QMap<int, QPixmap> pageBackgrounds;
    QTextEdit* editor = nullptr;
    int pictureCount = 0;
    // Pictures of the document that could not be written for it, and why
    // the first could not: the outcome of its PDF says so.
    int missingPictures = 0;
    QString missingWhy;
};
