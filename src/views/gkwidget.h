// The base of every canvas: one picture with its display scale, pan offset and centre pixel,
// the canvas's own measurement manager with undo and redo shortcuts, the manager's messages
// turned into repaints and cursors, widget points mapped to image pixels, and saving the
// picture with its shapes burnt in or stored beside the pixels.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>

#include "measuretypes.h"

class GkMeasureManager;

class GkWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GkWidget(QWidget *parent = nullptr);
    ~GkWidget() override;

    // What each kind of canvas does its own way: the display scale, the picture size it starts
    // with, and the pan offset in image pixels.
    virtual void setScale(double const &scale) = 0;
    virtual void setInitSize(int width, int height) = 0;
    virtual void setXOffset(int x) = 0;
    virtual void setYOffset(int y) = 0;

    double getScale() const;
    QPoint getOffsetPt() const;
    GkMeasureManager *getMManager();
    QSize getFrameSize() const;
    // The image point shown at the widget centre.
    QPointF centerToImageCrood() const;
    // The image pixel under a widget point, limited to the bounds of the current picture.
    QPointF mapToImageCoord(QPointF const &widgetPoint);
    // Makes the shared shape bounds this canvas's picture size (when a view becomes current).
    void resetMManager();
    // Writes the picture to path, in the format its suffix names, replacing a file there only
    // once the whole write has succeeded. Without layer the shapes are burnt into the written
    // pixels, and only after a successful write into the canvas's picture too (the shapes then
    // leave the manager); with layer they and the resolution go into the file's maker note.
    // Either way the file's resolution fields state the canvas's resolution. False when the
    // picture was not written: nothing has changed then.
    bool saveImage(QString const &path, bool const &withLayer);
    // The language key of what the last successful save could not do (the measurements of a
    // layer save not stored), or null when it did everything.
    char const *lastSaveWarning() const;
    // Why the last save failed, for the user (the disk is full, the folder is read-only); empty
    // after one that succeeded.
    QString lastSaveError() const;
    // The Exif of the file the picture was opened from, written again by every save.
    void keepExif(QByteArray const &exif);

signals:
    void postCustomMsg(eMMsg msg, int value);

public slots:
    void onRecvMeasureMsg(eMMsg msg, int value1, int value2);

protected:
    double m_fScale = 1.0; // one image pixel covers this many widget pixels
    GkMeasureManager *m_pMManager = nullptr;
    QImage m_image;
    QSize m_frameSize { -1, -1 };
    QPoint m_offsetPt { 0, 0 };
    QPoint m_center { 0, 0 };

private:
    char const *m_saveWarning = nullptr;
    QString m_saveError;
    QByteArray m_keptExif;
};
