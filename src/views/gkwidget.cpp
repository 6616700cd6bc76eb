/*
 * Ties one displayed picture to its measurement shapes. The manager's messages arrive through a
 * signal and end as repaints, cursor changes or a signal passed on to whoever listens to the
 * canvas. Point mapping clamps against bounds held statically in GkShape, so resetMManager has to
 * run when another canvas becomes current, or points are limited to the previous picture's size. A
 * save gathers picture, resolution, shapes and kept Exif into one request, and its outcome decides
 * whether shapes or undo history are dropped.
 */
#include "gkwidget.h"

#include <QAction>
#include <QCursor>
#include <QPixmap>
#include <QUndoStack>

#include "gkexiv2manager.h"
#include "gkmeasuremanager.h"
#include "gkpicturefile.h"
#include "gkshape.h"

GkWidget::GkWidget(QWidget *parent)
    : QWidget(parent)
    , m_pMManager(new GkMeasureManager)
{
    connect(m_pMManager, &GkMeasureManager::postMeasureMsg, this, &GkWidget::onRecvMeasureMsg);
    setAttribute(Qt::WA_MouseTracking);
    setAutoFillBackground(false);
    // The stack enables and disables these actions as its history changes; adding them to the
    // widget is what makes their shortcuts work.
    QAction *undo = m_pMManager->m_undoStack->createUndoAction(this, QString());
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    addAction(undo);
    QAction *redo = m_pMManager->m_undoStack->createRedoAction(this, QString());
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    addAction(redo);
}

GkWidget::~GkWidget()
{
    // Created without a parent, the manager has to be deleted here.
    delete m_pMManager;
}

double GkWidget::getScale() const
{
    return m_fScale;
}

QPoint GkWidget::getOffsetPt() const
{
    return m_offsetPt;
}

GkMeasureManager *GkWidget::getMManager()
{
    return m_pMManager;
}

QSize GkWidget::getFrameSize() const
{
    return m_frameSize;
}

QPointF GkWidget::centerToImageCrood() const
{
    return QPointF(m_center + m_offsetPt);
}

QPointF GkWidget::mapToImageCoord(QPointF const &widgetPoint)
{
    // With width 101, hw is 50; at centre 320, offset 10 and scale 2, widget x 70 gives 320 + 10 +
    // 20 / 2 = 340.
    const int hw = (width() - 1) / 2;
    const int hh = (height() - 1) / 2;
    double x = m_center.x() + (m_offsetPt.x() + (widgetPoint.x() - hw) / m_fScale);
    double y = m_center.y() + (m_offsetPt.y() + (widgetPoint.y() - hh) / m_fScale);
    // The bounds of the current picture, which all shapes share.
    x = qBound(0.0, x, GkShape::m_fW);
    y = qBound(0.0, y, GkShape::m_fH);
    return QPointF(qRound(x), qRound(y));
}

void GkWidget::resetMManager()
{
    if (m_frameSize.width() < 0 || m_frameSize.height() < 0) {
        return; // no picture yet: the bounds of the last one stay
    }
    // The bounds are floating point, so they are rounded before being compared with whole pixels.
    if (qRound(GkShape::m_fW) != m_frameSize.width()
        || qRound(GkShape::m_fH) != m_frameSize.height()) {
        GkShape::m_fW = m_frameSize.width();
        GkShape::m_fH = m_frameSize.height();
    }
}

bool GkWidget::saveImage(QString const &path, bool const &withLayer)
{
    // Cleared first, so that a save does not report the previous one's warning or reason.
    m_saveWarning = nullptr;
    m_saveError.clear();
    GkPictureFile::Request request;
    request.picture = m_image;
    request.pixelsPerMetre = m_pMManager->m_dResolution;
    request.shapes = m_pMManager->getShapeListRef();
    request.withLayer = withLayer;
    request.keptExif = m_keptExif;
    // The shapes are burnt into a copy: the canvas's picture and its editable shapes change only
    // once the file is written.
    const GkPictureFile::Result result = GkPictureFile::write(path, request);
    if (result.outcome == GkPictureFile::Failed) {
        m_saveError = result.reason;
        return false;
    }
    if (!withLayer) {
        // The shapes are pixels now: the picture carrying them must replace the old one, or they
        // would vanish from the canvas with the reset.
        m_image = result.written;
        m_pMManager->reSetMMager();
        update();
    } else if (result.outcome == GkPictureFile::Written) {
        // The stored shapes stay editable, but steps made before this save can no longer be
        // undone.
        m_pMManager->m_undoStack->clear();
    } else {
        // The picture is saved, its measurements are not: they stay to be saved again.
        m_saveWarning = GkExiv2Manager::kNotStoredKey;
    }
    return true;
}

char const *GkWidget::lastSaveWarning() const
{
    return m_saveWarning;
}

QString GkWidget::lastSaveError() const
{
    return m_saveError;
}

void GkWidget::keepExif(QByteArray const &exif)
{
    m_keptExif = exif;
}

void GkWidget::onRecvMeasureMsg(eMMsg msg, int value1, int value2)
{
    switch (msg) {
    case MMSG_NONE:
        return;
    case MMSG_UPDATE:
    case MMSG_FOCUS:
        update();
        emit postCustomMsg(msg, value1);
        return;
    case MMSG_CURSOR:
        if (value1 == MCK_QT) {
            // A number outside Qt's cursor shapes is ignored and the present cursor stays.
            if (value2 >= 0 && value2 <= Qt::LastCursor) {
                setCursor(QCursor(static_cast<Qt::CursorShape>(value2)));
            }
        } else if (value1 == MCK_OWN) {
            if (value2 == MC_ARROW) {
                setCursor(Qt::ArrowCursor);
            } else if (value2 == MC_MOVE) {
                setCursor(QCursor(QPixmap(QStringLiteral(":/images/dragMoveCursor.png")), 12, 10));
            } else if (value2 == MC_LABELMOVE) {
                const QPixmap pixmap(QStringLiteral(":/images/labelMoveCursor.png"));
                setCursor(QCursor(pixmap, pixmap.width() / 2, pixmap.height() / 2));
            }
        }
        return;
    default:
        // Passed on without a repaint; value2 is dropped, as the signal carries one value.
        emit postCustomMsg(msg, value1);
        return;
    }
}
