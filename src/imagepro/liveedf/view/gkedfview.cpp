#include "gkedfview.h"

#include <QHBoxLayout>
#include <QUndoStack>

#include "gkedfwidget.h"
#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkviewhost.h"
#include "maploader.h"

GkEdfView::GkEdfView(QWidget *parent, ePOS pos)
    : GkProView(parent)
    , m_pCanvas(new GkEdfWidget(this, pos))
{
    m_pCanvasRow->insertWidget(0, m_pCanvas, 0);
    connect(m_pCanvas, &GkWidget::postCustomMsg, this, &GkView::customMeasureMsg);
    connect(m_pCanvas->getMManager()->m_undoStack,
            &QUndoStack::canUndoChanged,
            this,
            &GkView::canUndoChanged);
}

GkEdfView::~GkEdfView()
{
    delete m_pCanvas;
}

void GkEdfView::setInitSize(int width, int height)
{
    m_pCanvas->setInitSize(width, height);
}

void GkEdfView::resetMManager()
{
    m_pCanvas->resetMManager();
}

GkMeasureManager *GkEdfView::getMManager()
{
    return m_pCanvas->getMManager();
}

QPointF GkEdfView::getCenter2Image() const
{
    return m_pCanvas->centerToImageCrood();
}

QString GkEdfView::getCanvResInfo() const
{
    const double resolution = m_pCanvas->getMManager()->m_dResolution;
    const QString value
        = resolution > 0 ? QString::number(resolution, 'f', 2) : QStringLiteral("NA");
    return gkText("ids_res") + QLatin1String(": ") + value + QLatin1Char(' ')
        + gkText("IDD_CALIBRATE.pm");
}

bool GkEdfView::saveEnabled() const
{
    return m_pCanvas->getMManager()->m_undoStack->canUndo() || !m_bSaved;
}

void GkEdfView::setProcessing(bool const &on)
{
    GkProView::setProcessing(on);
    m_pCanvas->setProcessing(on);
}

double GkEdfView::getScale() const
{
    return m_pCanvas->getScale();
}

void GkEdfView::present(void *data, int width, int height)
{
    m_pCanvas->presentAddtionWidget(data, width, height);
}

void GkEdfView::setScale(double const &scale)
{
    m_pCanvas->setScale(scale);
}

QSize GkEdfView::getWidgetSize() const
{
    return m_pCanvas->size();
}

QSize GkEdfView::getCanvasSize() const
{
    return m_pCanvas->getFrameSize();
}

bool GkEdfView::saveWithFilePath(QString const &path, bool const &withLayer)
{
    if (!m_pCanvas->saveImage(path, withLayer)) {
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

void GkEdfView::setOffsetY(int const &y)
{
    m_pCanvas->setYOffset(y);
}

void GkEdfView::setOffsetX(int const &x)
{
    m_pCanvas->setXOffset(x);
}

QPoint GkEdfView::getOffsetPt() const
{
    return m_pCanvas->getOffsetPt();
}

void GkEdfView::presentResult(void *data, int width, int height)
{
    m_pCanvas->GkPresentWidget::present(data, width, height);
}
