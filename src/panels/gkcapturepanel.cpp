/*
 * Carries what capture panels share: the snap and record buttons, the preview size box, the links
 * to the camera, and the display of snapshots, recordings and trigger runs. The exposure and
 * trigger methods do nothing here or answer zero or false, so that shared paths such as
 * showParams, takeEvent and showTriggerRun can call them without asking whether the control
 * exists. createButtonRow and createPreviewBox must run before the methods that use their widgets,
 * as those do not check for null.
 */
#include "gkcapturepanel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QPushButton>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "gkcamera.h"
#include "gkiconcache.h"
#include "gkimageview.h"
#include "gkmeasuremanager.h"
#include "gknavbar.h"
#include "gkviewhost.h"
#include "maploader.h"

// A code without a widget here is ignored, which lets enableControls and showTriggerRun pass codes
// such as GainSlider or SnapBox.
void GkCapturePanel::enableUI(int code, bool on)
{
    switch (code) {
    case SnapButton:
        m_pSnapButton->setEnabled(on);
        break;
    case RecordButton:
        m_pRecordButton->setEnabled(on);
        break;
    case PreviewBox:
        m_pPreviewBox->setEnabled(on);
        break;
    default:
        break;
    }
}

void GkCapturePanel::clearComBox() { }

void GkCapturePanel::appendSnapRes(const QString &) { }

void GkCapturePanel::setSnapBoxIndex(long long) { }

void GkCapturePanel::setAutoExp(bool) { }

// With this answer hidesExposureRect is true whatever the other conditions are.
bool GkCapturePanel::isAutoExp() const
{
    return false;
}

bool GkCapturePanel::isTriggerMode() const
{
    return false;
}

void GkCapturePanel::setExpTgtValue(long long, long long, long long) { }

void GkCapturePanel::setExpGainValue(long long, long long, long long) { }

void GkCapturePanel::setExpTimeValue(long long, long long, long long) { }

void GkCapturePanel::setExpTgtLabel(long long) { }

void GkCapturePanel::setExpTimeLabel(long long) { }

void GkCapturePanel::setExpGainLabel(long long) { }

void GkCapturePanel::enableTriggerPanel(bool, const CameraParam &) { }

void GkCapturePanel::setVideoModeOn(bool) { }

void GkCapturePanel::triggerDone() { }

void GkCapturePanel::setTriggerTimeValue(long long, long long) { }

void GkCapturePanel::setTriggerSourceValue(long long, bool) { }

void GkCapturePanel::setTriggerNumberValue(long long, bool) { }

int GkCapturePanel::getExpTimeSliderPos() const
{
    return 0;
}

int GkCapturePanel::getExpGainSliderPos() const
{
    return 0;
}

qulonglong GkCapturePanel::getTriggerTimeValue() const
{
    return 0;
}

void GkCapturePanel::appendPreviewRes(const QString &text)
{
    // The first text added to an empty box becomes its current entry, which emits
    // curPrevResIndexChanged with 0 before the rest are added.
    m_pPreviewBox->addItem(text);
}

void GkCapturePanel::setPreviewBoxIndex(long long index)
{
    // Moving to another entry from here emits curPrevResIndexChanged just as the user's choice
    // does; the entry already current emits nothing.
    setComboIndex(m_pPreviewBox, index);
}

void GkCapturePanel::setRecordState(bool recording)
{
    // Only the button's look changes here; showRecording also locks the preview size.
    if (recording) {
        m_pRecordButton->setIcon(GkIconCache::icon(QStringLiteral(":/images/record_stop.png")));
        m_pRecordButton->setText(gkText("ids_stop"));
    } else {
        m_pRecordButton->setIcon(GkIconCache::icon(QStringLiteral(":/images/record_start.png")));
        m_pRecordButton->setText(gkText("ids_reco"));
    }
}

void GkCapturePanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/res.png");
    m_strTitle = gkText("ids_capres");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

// The row is returned without a parent. The caller has to put it into a layout, which also gives
// the buttons their parent.
QHBoxLayout *GkCapturePanel::createButtonRow()
{
    m_pSnapButton = new QPushButton(GkIconCache::icon(QStringLiteral(":/images/capture.png")),
                                    gkText("ids_snap"));
    m_pSnapButton->setObjectName(QStringLiteral("snapButton"));
    m_pRecordButton = new QPushButton(
        GkIconCache::icon(QStringLiteral(":/images/record_start.png")), gkText("ids_reco"));
    m_pRecordButton->setObjectName(QStringLiteral("recordButton"));
    for (QPushButton *button : { m_pSnapButton, m_pRecordButton }) {
        button->setEnabled(false); // nothing to take before a camera is open
        button->setFixedHeight(60);
        button->setIconSize(QSize(45, 45));
    }
    connect(m_pSnapButton, &QPushButton::clicked, this, &GkCapturePanel::clickedBtnCapture);
    connect(m_pRecordButton, &QPushButton::clicked, this, &GkCapturePanel::clickedBtnRecord);

    auto *row = new QHBoxLayout;
    row->setSpacing(5);
    row->addWidget(m_pSnapButton);
    row->addWidget(m_pRecordButton);
    return row;
}

// The box is created but not placed; the caller puts it into a layout of its own.
void GkCapturePanel::createPreviewBox()
{
    m_pPreviewBox = new QComboBox;
    m_pPreviewBox->setObjectName(QStringLiteral("previewBox"));
    // The text form picks the int overload by its signature. A mistake in either name shows only
    // as a warning at run time, not when compiling.
    connect(
        m_pPreviewBox, SIGNAL(currentIndexChanged(int)), this, SIGNAL(curPrevResIndexChanged(int)));
}

void GkCapturePanel::setComboIndex(QComboBox *box, long long index)
{
    // With three entries, 0 to 2 are taken, while -1 and 3 leave the choice alone;
    // setCurrentIndex(-1) would clear it. The check comes before the cast, because 4294967296 cut
    // to 32 bits would pass as 0.
    if (index < 0 || index >= box->count()) {
        return;
    }
    box->setCurrentIndex(static_cast<int>(index));
}

// Each pair is written once for both values of on, so a link added here needs no second entry for
// its removal.
void GkCapturePanel::bindCamera(GkCamera *cam, bool on)
{
    link(on,
         this,
         &GkCapturePanel::curPrevResIndexChanged,
         cam,
         &GkCamera::onCurPreviewResIndexChanged);
    link(on,
         this,
         &GkCapturePanel::curSnapResIndexChanged,
         cam,
         &GkCamera::onCurSnapResIndexChanged);
    link(on, this, &GkCapturePanel::clickedBtnRecord, cam, &GkCamera::onRecordVideoClicked);
    link(on, this, &GkCapturePanel::clickedBtnCapture, cam, &GkCamera::onCaptureImageClicked);
    link(on, this, &GkCapturePanel::sliderPressed, cam, &GkCamera::onSliderPressed);
    link(on, this, &GkCapturePanel::sliderReleased, cam, &GkCamera::onSliderReleased);
    link(on, this, &GkCapturePanel::aexpStateChanged, cam, &GkCamera::onAutoExpStateChanged);
    link(on,
         this,
         &GkCapturePanel::expPanelHideStatusChanged,
         cam,
         &GkCamera::onPanelHideStatusChanged);
    link(on, this, &GkCapturePanel::expTgtValueChanged, cam, &GkCamera::onExpTgtValueChanged);
    link(on, this, &GkCapturePanel::expGainValueChanged, cam, &GkCamera::onExpGainValueChanged);
    link(on, this, &GkCapturePanel::captureModeChanged, cam, &GkCamera::onCaptureModeChanged);
    link(on, this, &GkCapturePanel::triggerTimeChange, cam, &GkCamera::onTriggerTimeChanged);
    link(on, this, &GkCapturePanel::triggerSourceChange, cam, &GkCamera::onTriggerSourceChanged);
    link(on, this, &GkCapturePanel::triggerNumberChange, cam, &GkCamera::onTriggerNumberChanged);
}

// The open camera's results and runs on the panel

void GkCapturePanel::showSnapshot(GkCamera &camera, const QImage &image, double calibration)
{
    // Without a host or a new view the snapshot is not shown, and nothing else is touched.
    GkViewHost *host = GkViewHost::current();
    GkView *view = host ? host->createImageView(true) : nullptr;
    if (!view) {
        return;
    }
    double resolution = calibration;
    if (GkView *live = host->videoView()) {
        const CameraParam &p = camera.m_curParam;
        // At equal size indexes the live view's shapes fit the snapshot's pixels and are copied
        // with the calibration unchanged. At different ones no shapes are copied and the
        // calibration is scaled instead.
        if (p.PreviewResolution.value == p.SnapResolution.value) {
            GkMeasureManager *from = live->getMManager();
            GkMeasureManager *to = view->getMManager();
            if (from && to) {
                QList<GkShape *> copies;
                from->getShapeList(copies);
                to->addExifShapes(copies);
            }
        } else {
            const double snap
                = camera.getResolutionRatio(static_cast<unsigned int>(p.SnapResolution.value));
            const double preview
                = camera.getResolutionRatio(static_cast<unsigned int>(p.PreviewResolution.value));
            // A calibration of 100 with a snap ratio of 1 and a preview ratio of 0.5 becomes 100 *
            // 1 / 0.5 = 200. A preview ratio of 0 gives infinity, or not-a-number if the product
            // is 0 too.
            resolution = resolution * snap / preview;
            // A ratio the camera cannot give leaves the snapshot uncalibrated, not infinite.
            if (!std::isfinite(resolution) || resolution < 0) {
                resolution = 0.0;
            }
        }
    }
    // The tab takes its size from the image and the calibration worked out above. The picture
    // itself follows only when the view is a GkImageView.
    host->addViewTab(view, QString(), image.width(), image.height(), resolution, false);
    if (auto *imageView = qobject_cast<GkImageView *>(view)) {
        imageView->present(image);
    }
}

void GkCapturePanel::showRecording(bool recording)
{
    setRecordState(recording);
    enableUI(PreviewBox, !recording);
}

// name goes in as the recording's name and comes out as the text to show. A saved recording with
// 100 frames made and 90 kept gets a text with both numbers; with equal counts the name stays as
// it is. A status not handled here returns false and leaves name untouched.
bool GkCapturePanel::recordEndText(int status, QString &name, const GkRecordOutcome &outcome)
{
    if (status == REC_EMPTY) {
        name = gkText("ids_recordempty");
    } else if (status == REC_CUT || status == REC_LOST) {
        // A full disk in the user's language; any other reason as the system gives it.
        const QString reason = outcome.osError == ENOSPC || outcome.osError == EDQUOT
            ? gkText("ids_diskfull")
            : QString::fromLocal8Bit(std::strerror(outcome.osError));
        // The name is read into the list before the result replaces it. A cut recording gives the
        // reason, the name and the seconds kept, so 2500 ms reads as 2.5; a lost one gives the
        // reason alone.
        name = status == REC_LOST
            ? fillPlaceholders(gkText("ids_recordlost"), "%s", { reason })
            : fillPlaceholders(gkText("ids_recordcut"),
                               "%s",
                               { reason, name, QString::number(outcome.keptMs / 1000.0, 'f', 1) });
    } else if (status != REC_SAVED) {
        return false;
    } else if (outcome.madeFrames > outcome.keptFrames) {
        // A machine that could not keep up says so, with what the file holds.
        name = fillPlaceholders(
            gkText("ids_recordkept"),
            "%s",
            { name, QString::number(outcome.keptFrames), QString::number(outcome.madeFrames) });
    }
    return true;
}

void GkCapturePanel::showTriggerRun(eTriggerType command, const CameraParam &p)
{
    switch (command) {
    case TRIGGER_STOP:
        enableUI(RecordButton, true);
        enableUI(PreviewBox, true);
        // Gain comes back only if the camera supports it; the record button and preview box come
        // back regardless.
        enableUI(GainSlider, p.ExposureAGain.supported);
        enableTriggerPanel(true, p);
        break;
    case TRIGGER_SINGLE:
    case TRIGGER_SEQUENCE:
    case TRIGGER_LOOP:
        // The controls locked here stay locked until TRIGGER_STOP arrives, so each run has to end
        // with that command.
        enableUI(RecordButton, false);
        enableUI(PreviewBox, false);
        enableUI(GainSlider, false);
        enableTriggerPanel(false, p);
        // This has to follow enableTriggerPanel(false), which could otherwise turn the button of
        // the running command off again.
        enableUI(command == TRIGGER_SINGLE         ? SingleButton
                     : command == TRIGGER_SEQUENCE ? SequenceButton
                                                   : LoopButton,
                 true);
        break;
    default:
        break;
    }
}

// The snap size box has its own flag, so it can stay disabled while the other controls are
// enabled.
void GkCapturePanel::enableControls(bool on, bool snapBox)
{
    enableUI(SnapButton, on);
    enableUI(RecordButton, on);
    enableUI(SnapBox, snapBox);
    enableUI(PreviewBox, on);
    enableUI(CaptureMode, on);
    enableUI(AutoExposure, on);
    enableUI(TargetSlider, on);
    enableUI(ExposureSlider, on);
    enableUI(GainSlider, on);
}

void GkCapturePanel::showParams(const CameraParam &p)
{
    enableUI(SnapButton, true);
    enableUI(RecordButton, true);
    // The preview box must be filled beforehand: an index it does not hold yet is dropped, and the
    // box would keep its old choice.
    setPreviewBoxIndex(p.PreviewResolution.value);
    setSnapBoxIndex(p.SnapResolution.value);
    setVideoModeOn(true);
    setRecordState(false);
    enableUI(CaptureMode, true);
    GkPanel::showParams(p);
}

// The rectangle stays visible only while the panel is open, trigger mode is off and automatic
// exposure is on.
bool GkCapturePanel::hidesExposureRect() const
{
    return isCollapse() || isTriggerMode() || !isAutoExp();
}

void GkCapturePanel::takeEvent(eEvent event, int value)
{
    switch (event) {
    case EV_AUTOEXPOSURE:
        setAutoExp(value != 0);
        break;
    case EV_GAIN:
        // The event brings a value but no range, so zeros stand in for the minimum and maximum.
        setExpGainValue(value, 0, 0);
        setExpGainLabel(value);
        break;
    case EV_GAIN_SET:
        // Unlike EV_GAIN, this updates only the label and leaves the gain value of the control
        // alone.
        setExpGainLabel(value);
        break;
    case EV_TRIGGER_DONE:
        triggerDone();
        break;
    default:
        // The base gets just the events not handled above; a new case here keeps its event from
        // the base unless it passes it on.
        GkPanel::takeEvent(event, value);
        break;
    }
}

const std::vector<GkPanel::SliderCtl> &GkCapturePanel::sliderCtls() const
{
    using P = GkCapturePanel;
    // Built on the first call and shared by every panel of this class, so the returned reference
    // stays valid after the call.
    static const std::vector<SliderCtl> rows
        = { sliderCtl<P, &P::setExpTgtValue>(GkCtl::AutoExposureTarget) };
    return rows;
}
