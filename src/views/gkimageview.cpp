#include "gkimageview.h"

#include <QHBoxLayout>
#include <QUndoStack>

#include "gkmeasuremanager.h"
#include "gkmessagebox.h"
#include "gkpresentwidget.h"
#include "gkviewhost.h"
#include "maploader.h"

GkImageView::GkImageView(bool unsaved, QWidget *parent)
    : GkView(parent)
    , m_pCanvas(new GkPresentWidget(false, this))
    , m_bUnsaved(unsaved)
{
    m_pCanvasRow->insertWidget(0, m_pCanvas, 0);
    connect(m_pCanvas, &GkWidget::postCustomMsg, this, &GkView::customMeasureMsg);
    connect(m_pCanvas->getMManager()->m_undoStack,
            &QUndoStack::canUndoChanged,
            this,
            &GkView::canUndoChanged);
}

GkImageView::~GkImageView()
{
    delete m_pCanvas;
}

void GkImageView::setInitSize(int width, int height)
{
    m_pCanvas->setInitSize(width, height);
}

void GkImageView::resetMManager()
{
    m_pCanvas->resetMManager();
}

GkMeasureManager *GkImageView::getMManager()
{
    return m_pCanvas->getMManager();
}

QPointF GkImageView::getCenter2Image() const
{
    return m_pCanvas->centerToImageCrood();
}

QString GkImageView::getCanvResInfo() const
{
    const double resolution = m_pCanvas->getMManager()->m_dResolution;
    const QString value
        = resolution > 0 ? QString::number(resolution, 'f', 2) : QStringLiteral("NA");
    return gkText("ids_res") + QLatin1String(": ") + value + QLatin1Char(' ')
        + gkText("IDD_CALIBRATE.pm");
}

bool GkImageView::saveEnabled() const
{
    return m_pCanvas->getMManager()->m_undoStack->canUndo() || m_bUnsaved;
}

double GkImageView::getScale() const
{
    return m_pCanvas->getScale();
}

void GkImageView::present(void *, int, int) { }

int GkImageView::type() const
{
    return 1;
}

bool GkImageView::beforeClose()
{
    return promptToSave();
}

QString GkImageView::getSavePath()
{
    if (!m_strFilePath.isEmpty() && saveSupportFormat(m_strFilePath)) {
        return m_strFilePath;
    }
    return GkView::getSavePath();
}

void GkImageView::setScale(double const &scale)
{
    m_pCanvas->setScale(scale);
}

QSize GkImageView::getWidgetSize() const
{
    return m_pCanvas->size();
}

QSize GkImageView::getCanvasSize() const
{
    return m_pCanvas->getFrameSize();
}

bool GkImageView::saveWithFilePath(QString const &path, bool const &withLayer)
{
    if (!m_pCanvas->saveImage(path, withLayer)) {
        return false;
    }
    m_strFilePath = path;
    if (char const *warning = m_pCanvas->lastSaveWarning()) {
        // The picture is in the file, its measurements are not: the view stays unsaved, so that
        // they can be saved again.
        GkViewHost *host = GkViewHost::current();
        GkMessageBox(host ? host->hostWindow() : nullptr, gkText(warning), MSG_OK, MSG_OK)
            .display();
        return true;
    }
    m_bUnsaved = false;
    return true;
}

void GkImageView::setOffsetY(int const &y)
{
    m_pCanvas->setYOffset(y);
}

void GkImageView::setOffsetX(int const &x)
{
    m_pCanvas->setXOffset(x);
}

QPoint GkImageView::getOffsetPt() const
{
    return m_pCanvas->getOffsetPt();
}

void GkImageView::present(QImage const &image)
{
    m_pCanvas->present(image);
}
