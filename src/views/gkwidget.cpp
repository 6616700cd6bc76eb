#include "gkwidget.h"

#include <QAction>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QRandomGenerator>
#include <QUndoStack>

#include <cstdio>

#include "gkexiv2manager.h"
#include "gkmeasuremanager.h"
#include "gkshape.h"

namespace {

// A copy of the picture that shapes can be painted on in their colours. A painter cannot paint
// on a palette picture at all and paints only grey or black and white on grey, 1-bit and alpha
// pictures, so those become RGB (with alpha when the picture has it); 16-bit grey keeps its
// depth as 16-bit RGB.
QImage paintableCopy(QImage const &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        return image.copy();
    case QImage::Format_Grayscale16:
        return image.convertToFormat(QImage::Format_RGBX64);
    default:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                             : QImage::Format_RGB32);
    }
}

// A folder or file the user marked read-only is not written, even by a user whom the system
// would let (the superuser).
bool mayWrite(QFileInfo const &info)
{
    const QFile::Permissions write = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    return info.isWritable() && (info.permissions() & write) != 0;
}

// A new empty file beside the target, hidden, ending in the target's suffix so that the image
// writer picks the same format; empty when none can be made there.
QString createTemporaryBeside(QFileInfo const &target)
{
    const QString suffix = target.suffix();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString tag = QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16)
                                .rightJustified(6, '0');
        QString name = target.absolutePath() + QLatin1String("/.") + target.completeBaseName()
            + QLatin1Char('.') + tag;
        if (!suffix.isEmpty()) {
            name += QLatin1Char('.') + suffix;
        }
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return name;
        }
        if (!file.exists()) {
            return QString(); // the folder refuses new files
        }
    }
    return QString();
}

} // namespace

GkWidget::GkWidget(QWidget *parent)
    : QWidget(parent)
    , m_pMManager(new GkMeasureManager)
{
    connect(m_pMManager, &GkMeasureManager::postMeasureMsg, this, &GkWidget::onRecvMeasureMsg);
    setAttribute(Qt::WA_MouseTracking);
    setAutoFillBackground(false);
    QAction *undo = m_pMManager->m_undoStack->createUndoAction(this, QString());
    undo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    addAction(undo);
    QAction *redo = m_pMManager->m_undoStack->createRedoAction(this, QString());
    redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    addAction(redo);
}

GkWidget::~GkWidget()
{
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
    if (qRound(GkShape::m_fW) != m_frameSize.width()
        || qRound(GkShape::m_fH) != m_frameSize.height()) {
        GkShape::m_fW = m_frameSize.width();
        GkShape::m_fH = m_frameSize.height();
    }
}

bool GkWidget::saveImage(QString const &path, bool const &withLayer)
{
    m_saveWarning = nullptr;
    QFileInfo target(path);
    if (target.isSymLink()) {
        target = QFileInfo(target.symLinkTarget()); // the file the link names is replaced
    }
    if (target.exists() && (!target.isFile() || !mayWrite(target))) {
        return false;
    }
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir() || !mayWrite(folder)) {
        return false;
    }

    const QList<GkShape *> shapes = m_pMManager->getShapeListRef();
    QImage picture = m_image;
    QList<bool> focus;
    if (!withLayer && !shapes.isEmpty()) {
        // The shapes go into a copy: the canvas's picture and its editable shapes change only
        // once the file is written.
        for (GkShape *s : shapes) {
            focus.append(s->m_bFocus);
        }
        const QPointF offset = GkShape::m_offset;
        picture = paintableCopy(m_image);
        GkExiv2Manager::sharedInstance()->burn(shapes, picture);
        GkShape::m_offset = offset;
    }
    const auto restoreFocus = [&]() {
        for (int i = 0; i < focus.size(); ++i) {
            shapes[i]->m_bFocus = focus[i];
        }
    };

    // The file is written beside its place under a temporary name and replaces the old one in
    // one step, so that a failed write leaves a good file as it was.
    const QString temporary = createTemporaryBeside(target);
    if (temporary.isEmpty()) {
        restoreFocus();
        return false;
    }
    const QByteArray format = target.suffix().toLatin1();
    bool written = picture.save(temporary, format.isEmpty() ? nullptr : format.constData(), 100);
    bool stored = true;
    if (written && withLayer) {
        stored
            = GkExiv2Manager::sharedInstance()->save(temporary, m_pMManager->m_dResolution, shapes);
    }
    if (written && target.exists()) {
        QFile::setPermissions(temporary, QFile::permissions(target.filePath()));
    }
    if (written) {
        written = std::rename(QFile::encodeName(temporary).constData(),
                              QFile::encodeName(target.filePath()).constData())
            == 0;
    }
    if (!written) {
        QFile::remove(temporary);
        restoreFocus();
        return false;
    }

    if (!withLayer) {
        m_image = picture;
        m_pMManager->reSetMMager();
        update();
    } else if (stored) {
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
        if (value1 == 2) {
            if (value2 >= 0 && value2 <= Qt::LastCursor) {
                setCursor(QCursor(static_cast<Qt::CursorShape>(value2)));
            }
        } else if (value1 == 1) {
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
        emit postCustomMsg(msg, value1);
        return;
    }
}
