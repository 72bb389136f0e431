/*
 * Builds the page where a watermark image is shown and adjusted, and passes the result on to the
 * graphs. The controls drive the preview, and each pixmap the preview reports goes out as one
 * signal for the main graph and one for the user graph. Analysis graphs reach the same page
 * through callbacks in the shared AnalysisHooks instance, set in the constructor and emptied in
 * the destructor. Construction only gives the controls their starting values; delayedInit must
 * follow to tie them to the settings store and load a default image if none is set.
 */
#include "WatermarkWidget.h"

#include "AnalysisHooks.h"
#include "BrandingImagePreview.h"
#include "MySettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QPointer>
#include <QSlider>

namespace {

QSlider* slider(QWidget* parent, const QString& name, int minimum, int maximum, int value)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    // The range comes before the value because a slider clamps to the range it has: with Qt's
    // initial 0 to 99, a starting value of 100 would become 99 and stay there.
    s->setRange(minimum, maximum);
    s->setValue(value);
    return s;
}

} // namespace

WatermarkWidget::WatermarkWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);

    imageLabel_settings_brandingImage = new BrandingImagePreview(this);
    imageLabel_settings_brandingImage->setObjectName(QStringLiteral("imageLabel_settings_brandingImage"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // The stretch gives spare height to the image row instead of the control rows. It is set
    // before setSizePolicy, which takes a copy of the policy.
    policy.setVerticalStretch(1);
    imageLabel_settings_brandingImage->setSizePolicy(policy);
    imageLabel_settings_brandingImage->setMinimumSize(300, 300);
    form->addRow(imageLabel_settings_brandingImage);

    // A watermark lies faintly behind the graphs: drawn unchanged, a dark logo
    // hides the curves and their labels.
    horizontalSlider_branding_opacity =
        slider(this, QStringLiteral("horizontalSlider_branding_opacity"), 0, 255, 40);
    form->addRow(tr("Opacity [%]"), horizontalSlider_branding_opacity);
    comboBox_branding_sizeMode = new QComboBox(this);
    comboBox_branding_sizeMode->setObjectName(QStringLiteral("comboBox_branding_sizeMode"));
    // The index is the aspect-ratio mode of the prepared image.
    comboBox_branding_sizeMode->addItems(
        {tr("Stretch without aspect ratio"), tr("Fill, keep visible"), tr("Fill, overflow")});
    // KeepAspectRatio is 1 and so selects the second entry, "Fill, keep visible"; reordering the
    // entries would break this match.
    comboBox_branding_sizeMode->setCurrentIndex(Qt::KeepAspectRatio);
    form->addRow(tr("Size mode"), comboBox_branding_sizeMode);
    horizontalSlider_branding_scale = slider(this, QStringLiteral("horizontalSlider_branding_scale"), 0, 100, 100);
    form->addRow(tr("Scale [%]"), horizontalSlider_branding_scale);
    horizontalSlider_branding_horizontalPosition =
        slider(this, QStringLiteral("horizontalSlider_branding_horizontalPosition"), 0, 100, 50);
    form->addRow(tr("Horizontal position"), horizontalSlider_branding_horizontalPosition);
    horizontalSlider_branding_verticalPosition =
        slider(this, QStringLiteral("horizontalSlider_branding_verticalPosition"), 0, 100, 50);
    form->addRow(tr("Vertical position"), horizontalSlider_branding_verticalPosition);
    checkBox_branding_applyWatermarkToAllPlots = new QCheckBox(this);
    checkBox_branding_applyWatermarkToAllPlots->setObjectName(QStringLiteral("checkBox_branding_applyWatermarkToAllPlots"));
    form->addRow(tr("Apply watermark to 'user graph' too"), checkBox_branding_applyWatermarkToAllPlots);

    BrandingImagePreview* preview = imageLabel_settings_brandingImage;
    // Connected after the starting values are set, so those values do not reach the preview
    // through these signals.
    connect(horizontalSlider_branding_opacity, &QSlider::valueChanged, preview, &BrandingImagePreview::slot_setOpacity);
    connect(comboBox_branding_sizeMode, &QComboBox::currentIndexChanged, preview,
            &BrandingImagePreview::slot_setScaleMode);
    connect(horizontalSlider_branding_scale, &QSlider::valueChanged, preview, &BrandingImagePreview::slot_setScale);
    connect(horizontalSlider_branding_horizontalPosition, &QSlider::valueChanged, preview,
            &BrandingImagePreview::slot_setHorizontalPosition);
    connect(horizontalSlider_branding_verticalPosition, &QSlider::valueChanged, preview,
            &BrandingImagePreview::slot_setVerticalPosition);
    connect(checkBox_branding_applyWatermarkToAllPlots, &QCheckBox::stateChanged, preview,
            &BrandingImagePreview::slot_brandingScopeChanged);
    connect(preview, &BrandingImagePreview::signal_requestDefaultImage, this, &WatermarkWidget::slot_loadDefaultImage);
    // Both signals go out on every change. With the box unchecked the user graph gets an empty
    // pixmap, which replaces one it was sent earlier.
    connect(preview, &BrandingImagePreview::signal_pixmapChanged, this, [this](const EnhancedPixmap& pixmap) {
        Q_EMIT signal_mainGraphWatermarkChanged(pixmap);
        Q_EMIT signal_userGraphWatermarkChanged(checkBox_branding_applyWatermarkToAllPlots->isChecked()
                                                    ? pixmap
                                                    : EnhancedPixmap());
    });

    // The analysis graphs live below this layer: they reach the watermark
    // through the analysis hooks, for as long as this page exists.
    AnalysisHooks& hooks = AnalysisHooks::instance();
    // The hooks hold a guarded pointer, so a copy of one called after the page is gone yields an
    // empty pixmap or false instead of touching a deleted widget.
    const QPointer<WatermarkWidget> page(this);
    hooks.brandingPixmap = [page]() {
        return page ? page->imageLabel_settings_brandingImage->preparedPixmap() : EnhancedPixmap();
    };
    hooks.watermarkAllPlots = [page]() { return page && page->checkBox_branding_applyWatermarkToAllPlots->isChecked(); };
    // The receiver is the connection's context, so the connection ends with either the receiver or
    // the page. Connecting does not replay the present pixmap; brandingPixmap supplies that.
    hooks.brandingChanged = [page](QObject* receiver, std::function<void(const EnhancedPixmap&)> changed) {
        if (page)
            connect(page.data(), &WatermarkWidget::signal_mainGraphWatermarkChanged, receiver, std::move(changed));
    };
}

WatermarkWidget::~WatermarkWidget()
{
    AnalysisHooks& hooks = AnalysisHooks::instance();
    // From here on the hooks are empty, so callers have to test a hook before calling it.
    hooks.brandingPixmap = nullptr;
    hooks.watermarkAllPlots = nullptr;
    hooks.brandingChanged = nullptr;
}

QString WatermarkWidget::defaultImagePath()
{
    // A branding.png in the settings folder takes precedence over the built-in resource. The test
    // runs on each call, so a file added later counts the next time.
    const QString user = theSettings.settingsDir.filePath(QStringLiteral("branding.png"));
    return QFile::exists(user) ? user : QStringLiteral(":/resources/branding/kolvo_dyno.png");
}

void WatermarkWidget::slot_loadDefaultImage()
{
    // An image already set is kept, also when the preview itself asks for the default.
    if (!imageLabel_settings_brandingImage->imagePath().isEmpty())
        return;
    imageLabel_settings_brandingImage->setImage(defaultImagePath());
}

void WatermarkWidget::delayedInit()
{
    // The preview is bound before the default is loaded: a path present after the binding keeps
    // the default out.
    imageLabel_settings_brandingImage->bindToSettings(theSettings);
    theSettings.connectSlider(horizontalSlider_branding_opacity);
    theSettings.connectComboBox(comboBox_branding_sizeMode);
    theSettings.connectSlider(horizontalSlider_branding_scale);
    theSettings.connectSlider(horizontalSlider_branding_horizontalPosition);
    theSettings.connectSlider(horizontalSlider_branding_verticalPosition);
    theSettings.connectCheckBox(checkBox_branding_applyWatermarkToAllPlots);
    slot_loadDefaultImage();
}
