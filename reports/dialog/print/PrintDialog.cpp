#include "PrintDialog.h"

#include "ComparePlot.h"
#include "LineEditWithHistory.h"
#include "LoadedRunListModel.h"
#include "MySettings.h"
#include "OnlineServices.h"
#include "PathSaver.h"
#include "PrivateTempDir.h"
#include "ProjectListFieldId.h"
#include "ReportSources.h"
#include "RunData.h"
#include "lib/SafeFileWriter.h"
#include "lib/Tools.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QToolButton>

#include <qcustomplot.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

PrintDialog::PrintDialog(QPrinter* printer, QWidget* parent)
    : QPrintPreviewDialog(printer, parent)
    , reportPrinter(printer)
{
    // What this program adds to the preview goes in a row of its own below
    // it, not into the preview's tool bar: on the board's screen that bar is
    // full, and what it cannot show goes behind an overflow button that
    // cannot show widgets, so the mail buttons were out of reach. Every
    // button here takes the keyboard, for a board without a mouse.
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("printDialogActions"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(6, 3, 6, 3);
    toolButton_saveImage = new QToolButton(row);
    toolButton_saveImage->setIcon(QIcon::fromTheme(QStringLiteral("image-x-generic")));
    // Said in words as well: a board without the icon theme showed an empty button.
    toolButton_saveImage->setText(tr("Save as image"));
    toolButton_saveImage->setToolTip(tr("Save as image"));
    toolButton_saveImage->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolButton_saveImage->setFocusPolicy(Qt::StrongFocus);
    connect(toolButton_saveImage, &QToolButton::clicked, this, &PrintDialog::slot_printToImage);
    rowLayout->addWidget(toolButton_saveImage);

    OnlineServices* mail = OnlineServices::instance();
    if (mail && mail->isMailSystemConfigured()) {
        rowLayout->addSpacing(12);
        rowLayout->addWidget(new QLabel(tr("Customer email"), row));
        customerEmail = new LineEditWithHistory(row);
        customerEmail->setObjectName(QStringLiteral("customerEmailHistory"));
        customerEmail->setMinimumWidth(100);
        rowLayout->addWidget(customerEmail, 1);
        // Not the dialog's default button: Enter in the address field must
        // not send the report.
        pushButton_emailCustomer = new QPushButton(tr("Email to customer"), row);
        pushButton_emailCustomer->setAutoDefault(false);
        pushButton_emailCustomer->setEnabled(false);
        connect(pushButton_emailCustomer, &QPushButton::clicked, this, &PrintDialog::slot_sendEmailCustomer);
        rowLayout->addWidget(pushButton_emailCustomer);
        pushButton_emailYourself = new QPushButton(tr("Email to yourself"), row);
        pushButton_emailYourself->setAutoDefault(false);
        connect(pushButton_emailYourself, &QPushButton::clicked, this, &PrintDialog::slot_sendEmailYourself);
        rowLayout->addWidget(pushButton_emailYourself);
        connect(customerEmail, &QLineEdit::textChanged, this, &PrintDialog::slot_customerEmailChanged);
        customerEmail->bindToSettings(theSettings);
        if (RunData* run = ReportSources::firstRun()) {
            const QString address = run->getProjectInfoValue(ProjectListFields::customerEmail, QVariant()).toString();
            if (!address.isEmpty())
                customerEmail->setText(address);
        }
    } else {
        rowLayout->addStretch(1);
    }
    if (auto* column = qobject_cast<QBoxLayout*>(layout()))
        column->addWidget(row);
    else
        qWarning() << "Print preview: no layout to add the save and mail buttons to";

    // The preview's own tool bar takes no keyboard focus and its Print no
    // key: on a board without a mouse nothing could be printed. Each of its
    // buttons becomes a Tab stop, and Print answers Ctrl+P.
    const QString printText = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    for (QToolButton* button : findChildren<QToolButton*>()) {
        if (button == toolButton_saveImage || !button->defaultAction())
            continue;
        button->setFocusPolicy(Qt::StrongFocus);
        QAction* action = button->defaultAction();
        if (action->text() == printText && action->shortcut().isEmpty()) {
            action->setShortcut(QKeySequence::Print);
            action->setShortcutContext(Qt::WindowShortcut);
            action->setToolTip(action->text() + QStringLiteral(" (") + action->shortcut().toString(QKeySequence::NativeText)
                               + QLatin1Char(')'));
        }
    }

    editor = new QTextEdit(this);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->hide();
}

PrintDialog::~PrintDialog() = default;

QTextDocument* PrintDialog::document() const
{
    return editor->document();
}

void PrintDialog::insertHtml(const QString& html)
{
    htmlBuffer += html;
}

void PrintDialog::flushHtmlBuffer()
{
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(htmlBuffer);
    htmlBuffer.clear();
}

void PrintDialog::insertPageBreak()
{
    flushHtmlBuffer();
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::End);
    QTextBlockFormat format;
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.insertBlock(format);
}

QSize PrintDialog::pixelSize(const QSize& sizeMm, int dpi)
{
    const auto side = [dpi](int mm) {
        const auto dots = static_cast<long long>(static_cast<double>(mm) * dpi);
        return static_cast<int>(std::round(static_cast<double>(dots) / 25.4));
    };
    return QSize(side(sizeMm.width()), side(sizeMm.height()));
}

int PrintDialog::plotScale(int dpi)
{
    // Above 600 dpi the integer factor would be 0 and the picture empty.
    return dpi > 0 ? qMax(1, 600 / dpi) : 1;
}

void PrintDialog::insertImage(const QImage& image, const QSize& sizeMm, int dpi)
{
    const float screenDpi = static_cast<float>(editor->logicalDpiX());
    const QSize pixels = pixelSize(sizeMm, dpi);
    auto* file = new QTemporaryFile(PrivateTempDir::path() + QStringLiteral("/Zembo.XXXXXX.png"), this);
    // The document only names the picture's file: one that was not written
    // whole would print as an empty frame under a report said to be saved.
    // Encoded in memory, then written as one: the image writer, failing on
    // a full disk, keeps the system's reason to itself and leaves a buffer
    // of its own behind; our write learns the reason and leaves nothing.
    QByteArray png;
    QBuffer encoded(&png);
    QString why;
    if (image.isNull() || !encoded.open(QIODevice::WriteOnly) || !image.save(&encoded, "PNG"))
        why = tr("it could not be drawn");
    else if (!file->open())
        why = file->errorString();
    else if (file->write(png) != png.size() || !file->flush())
        why = file->errorString();
    if (!why.isEmpty()) {
        delete file;
        if (missingPictures++ == 0)
            missingWhy = why;
        qDebug().noquote() << "Report picture left out:" << why;
        return;
    }
    ++pictureCount;
    const float ratio = static_cast<float>(dpi) / screenDpi;
    htmlBuffer += QStringLiteral("<img src='%1' width='%2' height='%3'>")
                      .arg(file->fileName())
                      .arg(static_cast<double>(static_cast<float>(pixels.width()) / ratio))
                      .arg(static_cast<double>(static_cast<float>(pixels.height()) / ratio));
}

void PrintDialog::insertPlot(ComparePlot* plot, const QSize& sizeMm, int dpi)
{
    const QSize pixels = pixelSize(sizeMm, dpi);
    const QImage image = plot->toPixmapEnhanced(pixels.width(), pixels.height(), plotScale(dpi)).toImage();
    htmlBuffer += QStringLiteral("<center>");
    insertImage(image, sizeMm, dpi);
    htmlBuffer += QStringLiteral("</center>");
}

void PrintDialog::insertColorMap(QCustomPlot* plot, const QSize& sizeMm, int dpi)
{
    const QSize pixels = pixelSize(sizeMm, dpi);
    const QImage image = plot->toPixmap(pixels.width(), pixels.height(), plotScale(dpi)).toImage();
    htmlBuffer += QStringLiteral("<center>");
    insertImage(image, sizeMm, dpi);
    htmlBuffer += QStringLiteral("</center>");
}

void PrintDialog::insertBackgroundImage(QImage& image, int page)
{
    pageBackgrounds.insert(page, QPixmap::fromImage(image));
}

void PrintDialog::clear()
{
    editor->document()->clear();
    pageBackgrounds.clear();
    htmlBuffer.clear();
    missingPictures = 0;
    missingWhy.clear();
}

void PrintDialog::print(QPrinter* printer)
{
    // The preview draws the pages of a PDF printer into its own engine and
    // writes no file: only a printer that writes a PDF takes the file route.
    const bool writesPdf = printer->outputFormat() == QPrinter::PdfFormat && printer->paintEngine()
                           && printer->paintEngine()->type() == QPaintEngine::Pdf;
    const QString target = writesPdf ? printer->outputFileName() : QString();
    if (target.isEmpty()) {
        paintPages(printer);
        return;
    }
    const bool existed = QFileInfo::exists(target);
    pdfError.clear();
    const bool written = printPdfWhole(printer, target, &pdfError);
    if (pdfOutcomeQuiet)
        return;
    const QString shown = QDir::toNativeSeparators(target);
    if (written && missingPictures > 0) {
        Tools::showError(
            tr("The report %1 was saved without %n of its pictures: %2.", nullptr, missingPictures).arg(shown, missingWhy));
    } else if (written) {
        Tools::showInfo(tr("The report was saved as %1").arg(shown));
    } else {
        Tools::showError(tr("The report PDF %1 was not written: %2.").arg(shown, pdfError)
                         + (existed ? tr(" The earlier file of that name is unchanged.") : QString()));
    }
}

// QPrinter writes straight to the name it is given, and its PDF engine does
// not report a failed write: a full disk leaves a cut file under the final
// name, over the earlier good one. So the pages go to a file of their own
// in the same folder, which must end in the PDF trailer before it replaces
// the target in one rename.
bool PrintDialog::printPdfWhole(QPrinter* printer, const QString& target, QString* error)
{
    const QFileInfo info(target);
    QTemporaryFile temp(info.absolutePath() + QStringLiteral("/.") + info.completeBaseName()
                        + QStringLiteral(".XXXXXX.pdf"));
    if (!temp.open()) {
        *error = temp.errorString();
        return false;
    }
    const QString tempName = temp.fileName();
    temp.close();
    // A new report is the owner's alone, as the run files and the CSVs are:
    // it carries the customer's data.
    temp.setPermissions(info.exists() ? info.permissions() : QFile::ReadOwner | QFile::WriteOwner);
    printer->setOutputFileName(tempName);
    const bool painted = paintPages(printer);
    printer->setOutputFileName(target);
    if (!painted) {
        *error = tr("the printer could not be started");
        return false;
    }
    QFile written(tempName);
    bool whole = false;
    if (written.open(QIODevice::ReadOnly)) {
        written.seek(qMax<qint64>(0, written.size() - 64));
        whole = written.readAll().contains("%%EOF");
        written.close();
    }
    if (!whole) {
        // The engine keeps the system's reason to itself: a further write
        // to the same file learns it.
        QFile probe(tempName);
        if (probe.open(QIODevice::Append) && probe.write(QByteArray(64 * 1024, '\0')) == 64 * 1024 && probe.flush())
            *error = tr("the file was written incomplete");
        else
            *error = probe.errorString();
        return false;
    }
    if (::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(target).constData()) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    temp.setAutoRemove(false);
    return true;
}

bool PrintDialog::paintPages(QPrinter* printer)
{
    QPainter painter(printer);
    if (!painter.isActive())
        return false;
    QTextDocument* doc = editor->document()->clone();
    doc->documentLayout()->setPaintDevice(painter.device());
    const QMarginsF margins = printer->pageLayout().marginsPoints();
    const double pageWidth = printer->width();
    const double pageHeight = printer->height();
    // Content wider than the page (a run table of many columns that do not
    // wrap) would be cut off at the paper's edge: the pages are then laid out
    // wider and drawn smaller, keeping the margins, so that all of it is printed.
    double scale = 1.0;
    for (int pass = 0; pass < 3; ++pass) {
        QTextFrameFormat frame = doc->rootFrame()->frameFormat();
        frame.setTopMargin(margins.top() / scale);
        frame.setBottomMargin(margins.bottom() / scale);
        frame.setLeftMargin(margins.left() / scale);
        frame.setRightMargin(margins.right() / scale);
        doc->rootFrame()->setFrameFormat(frame);
        doc->setPageSize(QSizeF(pageWidth / scale, pageHeight / scale));
        const double needed = doc->documentLayout()->documentSize().width();
        if (needed <= pageWidth / scale + 0.5)
            break;
        scale = pageWidth / needed;
    }
    const double width = pageWidth / scale;
    const double height = pageHeight / scale;

    int first = printer->fromPage();
    int last = printer->toPage();
    const int count = doc->pageCount();
    if (first == 0 && last == 0) {
        first = 1;
        last = count;
    } else {
        first = qMax(1, first);
        last = qMin(last, count);
    }
    if (first > last) {
        qDebug() << "Requested to print page out of range";
        delete doc;
        return painter.end();
    }
    for (int page = first - 1; page < last; ++page) {
        painter.save();
        painter.scale(scale, scale);
        painter.translate(0, -page * height);
        const QRectF pageRect(0, page * height, width, height);
        const auto background = pageBackgrounds.constFind(page);
        if (background != pageBackgrounds.constEnd())
            painter.drawPixmap(pageRect.toRect(), background.value());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = pageRect;
        context.cursorPosition = -1;
        context.palette.setColor(QPalette::Text, Qt::black);
        doc->documentLayout()->draw(&painter, context);
        painter.restore();
        if (page + 1 < last && !printer->newPage())
            break;
    }
    delete doc;
    return painter.end();
}

QImage PrintDialog::printToImage(int resolution)
{
    QTextDocument* doc = editor->document();
    const int oldResolution = reportPrinter->resolution();
    QPaintDevice* oldDevice = doc->documentLayout()->paintDevice();
    reportPrinter->setResolution(resolution);
    doc->documentLayout()->setPaintDevice(reportPrinter);
    doc->adjustSize();
    QImage image(doc->size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        const auto background = pageBackgrounds.constFind(0);
        if (background != pageBackgrounds.constEnd())
            painter.drawPixmap(QRect(0, 0, reportPrinter->width(), reportPrinter->height()), background.value());
        doc->drawContents(&painter);
    }
    reportPrinter->setResolution(oldResolution);
    doc->documentLayout()->setPaintDevice(oldDevice);
    return image;
}

void PrintDialog::slot_printToImage()
{
    QString name = ReportSources::firstRunFileName();
    if (name.isEmpty())
        name = QStringLiteral("report");
    const QString path =
        thePathSaver.getSaveFileName(Path::saveImage, tr("Save report as image"), name + QStringLiteral(".png"));
    if (path.isEmpty())
        return;
    // Encoded in memory, then written whole or not at all (a full disk
    // leaves the earlier picture of that name), and said either way.
    QByteArray png;
    QBuffer encoded(&png);
    QString why;
    if (!encoded.open(QIODevice::WriteOnly) || !printToImage(600).save(&encoded, "PNG"))
        why = tr("it could not be drawn");
    else if (!SafeFileWriter::write(path, png, &why) && why.isEmpty())
        why = tr("the file was not written");
    const QString shown = QDir::toNativeSeparators(path);
    if (why.isEmpty())
        Tools::showInfo(tr("The report was saved as %1").arg(shown));
    else
        Tools::showError(tr("Report image could not be written: ") + shown + QStringLiteral(": ") + why);
}

QString PrintDialog::printToTmpPdf()
{
    QString name = QStringLiteral("Zembo-report");
    const QString run = ReportSources::firstRunFileName();
    if (!run.isEmpty())
        name += QLatin1Char('-') + run;
    name += QStringLiteral(".pdf");
    QFile file(PrivateTempDir::filePath(name));
    if (!PrivateTempDir::openPrivate(file)) {
        pdfError = file.errorString();
        return QString();
    }
    file.close();
    const QString previous = reportPrinter->outputFileName();
    reportPrinter->setOutputFormat(QPrinter::PdfFormat);
    reportPrinter->setOutputFileName(file.fileName());
    pdfOutcomeQuiet = true;
    print(reportPrinter);
    pdfOutcomeQuiet = false;
    reportPrinter->setOutputFileName(previous);
    // A report sent without its pictures would be taken for the whole one.
    if (pdfError.isEmpty() && missingPictures > 0)
        pdfError = tr("%n of its pictures could not be put in: %1", nullptr, missingPictures).arg(missingWhy);
    if (!pdfError.isEmpty())
        return QString();
    return file.fileName();
}

void PrintDialog::slot_sendEmailCustomer()
{
    customerEmail->saveCurrentTextToHistory();
    const QString pdf = printToTmpPdf();
    if (pdf.isEmpty()) {
        Tools::showError(tr("The report PDF could not be written (%1); nothing was sent.").arg(pdfError));
        return;
    }
    OnlineServices::instance()->sendReport(customerEmail->text(), pdf);
}

void PrintDialog::slot_sendEmailYourself()
{
    const QString pdf = printToTmpPdf();
    if (pdf.isEmpty()) {
        Tools::showError(tr("The report PDF could not be written (%1); nothing was sent.").arg(pdfError));
        return;
    }
    OnlineServices::instance()->sendReportToYourself(pdf);
}

void PrintDialog::slot_customerEmailChanged(const QString& email)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\s*([\\w\\.-]+@[\\w\\.-]+\\.[a-zA-Z]{2,})\\s*,\\s*)*([\\w\\.-]+@[\\w\\.-]+\\.[a-zA-Z]{2,})\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    if (pushButton_emailCustomer)
        pushButton_emailCustomer->setEnabled(pattern.match(email).hasMatch());
}

void PrintDialog::closeEvent(QCloseEvent* event)
{
    emit signal_closeEvent();
    event->accept();
}
