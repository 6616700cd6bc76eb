#include "gkvideoview.h"

#include <QHBoxLayout>
#include <QUndoStack>

#include "gkimageview.h"
#include "gkmeasuremanager.h"
#include "gkpresentwidget.h"
#include "gkviewhost.h"

GkVideoView::GkVideoView(bool withRects, QWidget *parent)
    : GkView(parent)
    , m_pCanvas(new GkPresentWidget(withRects, this))
{
    m_pCanvasRow->insertWidget(0, m_pCanvas, 0);
    connect(m_pCanvas, &GkWidget::postCustomMsg, this, &GkView::customMeasureMsg);
    connect(m_pCanvas->getMManager()->m_undoStack,
            &QUndoStack::canUndoChanged,
            this,
            &GkView::canUndoChanged);
    connect(m_pCanvas, &GkPresentWidget::auxRectChanged, this, &GkVideoView::auxRectChanged);
}

GkVideoView::~GkVideoView()
{
    delete m_pCanvas;
}

void GkVideoView::setInitSize(int width, int height)
{
    m_pCanvas->setInitSize(width, height);
}

void GkVideoView::resetMManager()
{
    m_pCanvas->resetMManager();
}

GkMeasureManager *GkVideoView::getMManager()
{
    return m_pCanvas->getMManager();
}

QPointF GkVideoView::getCenter2Image() const
{
    return m_pCanvas->centerToImageCrood();
}

bool GkVideoView::quickSaveEnabled() const
{
    return true;
}

double GkVideoView::getScale() const
{
    return m_pCanvas->getScale();
}

void GkVideoView::present(void *data, int width, int height)
{
    m_pCanvas->present(data, width, height);
}

int GkVideoView::type() const
{
    return 0;
}

void GkVideoView::setScale(double const &scale)
{
    m_pCanvas->setScale(scale);
}

QSize GkVideoView::getWidgetSize() const
{
    return m_pCanvas->size();
}

QSize GkVideoView::getCanvasSize() const
{
    return m_pCanvas->getFrameSize();
}

bool GkVideoView::saveWithFilePath(QString const &path, bool const &withLayer)
{
    const QSize size = m_pCanvas->getFrameSize();
    if (size.width() <= 0 || size.height() <= 0) {
        return false;
    }
    // A still copy with copies of the shapes is written, so that burning them in or saving the
    // layer touches neither the live picture, nor its shapes, nor their undo steps.
    // The live picture is shared, not copied: the next frame goes into a picture of its own.
    const QImage picture = m_pCanvas->picture().convertToFormat(QImage::Format_RGB888);
    GkImageView still(false);
    still.present(picture);
    GkMeasureManager *manager = still.getMManager();
    GkViewHost *host = GkViewHost::current();
    manager->m_dResolution = host ? host->getResolution() : m_pCanvas->getMManager()->m_dResolution;
    QList<GkShape *> shapes;
    m_pCanvas->getMManager()->getShapeList(shapes);
    manager->addExifShapes(shapes);
    return still.m_pCanvas->saveImage(path, withLayer);
}

void GkVideoView::setOffsetY(int const &y)
{
    m_pCanvas->setYOffset(y);
}

void GkVideoView::setOffsetX(int const &x)
{
    m_pCanvas->setXOffset(x);
}

QPoint GkVideoView::getOffsetPt() const
{
    return m_pCanvas->getOffsetPt();
}

void GkVideoView::present(QImage const &image)
{
    m_pCanvas->present(image);
}

void GkVideoView::setAuxRect(eAuxRectType type, QRect const &rect)
{
    m_pCanvas->setAuxRect(type, rect);
}

void GkVideoView::hideAuxRect(eAuxRectType type, bool const &hide)
{
    m_pCanvas->hideAuxRect(type, hide);
}
