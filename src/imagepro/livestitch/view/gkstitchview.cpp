#include "gkstitchview.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QUndoStack>

#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkstitchwidget.h"
#include "gkviewhost.h"
#include "maploader.h"

GkStitchView::GkStitchView(QWidget *parent)
    : GkProView(parent)
    , m_pCanvas(new GkStitchWidget(this))
{
    m_pCanvasRow->insertWidget(0, m_pCanvas, 0);
    connect(
        m_pCanvas, &GkStitchWidget::canvasSizeChanged, this, &GkStitchView::onCanvasSizeChanged);
    connect(m_pCanvas, &GkStitchWidget::trackModeChanged, this, &GkStitchView::onTrackModeChanged);
    connect(m_pCanvas, &GkStitchWidget::changeVerScrollValue, m_pVScrollBar, &QScrollBar::setValue);
    connect(m_pCanvas, &GkStitchWidget::changeHorScrollValue, m_pHScrollBar, &QScrollBar::setValue);
    connect(m_pCanvas, &GkWidget::postCustomMsg, this, &GkView::customMeasureMsg);
    m_pCanvas->setTrack(true);
    connect(m_pCanvas->getMManager()->m_undoStack,
            &QUndoStack::canUndoChanged,
            this,
            &GkView::canUndoChanged);
}

GkStitchView::~GkStitchView()
{
    delete m_pCanvas;
}

void GkStitchView::installProcessor(CGkProcessor *engine)
{
    m_pCanvas->installProcessor(engine);
}

void GkStitchView::present(void *data,
                           int mosaicWidth,
                           int mosaicHeight,
                           int frameWidth,
                           int frameHeight,
                           int frameX,
                           int frameY,
                           int quality,
                           float focus,
                           bool newBlend,
                           bool expanded)
{
    m_pCanvas->present(data,
                       mosaicWidth,
                       mosaicHeight,
                       frameWidth,
                       frameHeight,
                       frameX,
                       frameY,
                       quality,
                       focus,
                       newBlend,
                       expanded);
}

void GkStitchView::onCanvasSizeChanged(double scale)
{
    updateScrollBar(scale);
    emit canvChanged();
}

void GkStitchView::onTrackModeChanged(bool bTrack)
{
    m_pHScrollBar->setEnabled(!bTrack);
    m_pVScrollBar->setEnabled(!bTrack);
}

void GkStitchView::setInitSize(int width, int height)
{
    m_pCanvas->setInitSize(width, height);
}

void GkStitchView::resetMManager()
{
    m_pCanvas->resetMManager();
}

GkMeasureManager *GkStitchView::getMManager()
{
    return m_pCanvas->getMManager();
}

QPointF GkStitchView::getCenter2Image() const
{
    return m_pCanvas->centerToImageCrood();
}

QString GkStitchView::getCanvResInfo() const
{
    const double resolution = m_pCanvas->getMManager()->m_dResolution;
    const QString value
        = resolution > 0 ? QString::number(resolution, 'f', 2) : QStringLiteral("NA");
    return gkText("ids_res") + QLatin1String(": ") + value + QLatin1Char(' ')
        + gkText("IDD_CALIBRATE.pm");
}

bool GkStitchView::saveEnabled() const
{
    return m_pCanvas->getMManager()->m_undoStack->canUndo() || !m_bSaved;
}

void GkStitchView::setProcessing(bool const &on)
{
    const bool wasProcessing = m_bProcessing;
    GkProView::setProcessing(on);
    // Only the end of a run crops: a finished view asked again (before a save, say) keeps its
    // picture and the shapes measured on it.
    if (!on && wasProcessing) {
        m_pCanvas->endStitch();
    }
}

double GkStitchView::getScale() const
{
    return m_pCanvas->getScale();
}

void GkStitchView::present(void *data, int width, int height)
{
    m_pCanvas->present(data, width, height);
}

void GkStitchView::setScale(double const &scale)
{
    m_pCanvas->setScale(scale);
}

QSize GkStitchView::getWidgetSize() const
{
    return m_pCanvas->size();
}

QSize GkStitchView::getCanvasSize() const
{
    return m_pCanvas->getFrameSize();
}

QSize GkStitchView::getFrameSize() const
{
    const QSize canvas = m_pCanvas->getFrameSize();
    if (m_bProcessing) {
        return QSize(qRound(canvas.width() * 0.25), qRound(canvas.height() * 0.25));
    }
    return canvas;
}

bool GkStitchView::saveWithFilePath(QString const &path, bool const &withLayer)
{
    if (m_pCanvas->image().isNull() || !m_pCanvas->saveImage(path, withLayer)) {
        return false;
    }
    if (char const *warning = m_pCanvas->lastSaveWarning()) {
        // The picture is in the file, its measurements are not: the view stays unsaved, so that
        // they can be saved again.
        GkViewHost *host = GkViewHost::current();
        GkMessageBox(host ? host->hostWindow() : nullptr, gkText(warning), MSG_OK, MSG_OK)
            .display();
        return true;
    }
    m_bSaved = true;
    return true;
}

void GkStitchView::setOffsetY(int const &y)
{
    m_pCanvas->setYOffset(y);
}

void GkStitchView::setOffsetX(int const &x)
{
    m_pCanvas->setXOffset(x);
}

QPoint GkStitchView::getOffsetPt() const
{
    return m_pCanvas->getOffsetPt();
}
