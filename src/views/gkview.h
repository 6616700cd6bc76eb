// The base of every page of the central tab widget: one canvas framed with scroll bars of its
// own, the zoom steps turned into the canvas's scale, fitting to the window, saving the picture
// and the question whether to save before it closes.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "gkpicturefile.h"
#include "measuretypes.h"

class QHBoxLayout;
class QScrollBar;
class GkMeasureManager;
class GkWidget;

// Whether a file name ends in a suffix the views save: jpg, jpeg, png, tiff or tif, as written.
bool saveSupportFormat(QString name);
// The name filters of the picture save dialog, each with its name: PNG, JPEG, TIFF, then all the
// supported kinds.
QStringList imageSaveFilters();
// The first extension a name filter lists, without its dot ("png" for "PNG image (*.png)").
QString filterSuffix(QString const &filter);

// The kinds of view, as type() gives them.
enum eViewType : int {
    VIEW_LIVE = 0, // GkVideoView: the open camera's live picture
    VIEW_IMAGE = 1, // GkImageView: a snapshot or an opened file
    VIEW_PROCESSING = 2, // GkProView: a stitching or fusion result
};

class GkView : public QWidget
{
    Q_OBJECT

public:
    explicit GkView(QWidget *parent = nullptr);
    ~GkView() override;

    virtual void setInitSize(int width, int height);
    virtual void resetMManager();
    virtual GkMeasureManager *getMManager();
    virtual QPointF getCenter2Image() const;
    virtual double getWidth2Image() const;
    virtual QString getCanvSizeInfo() const;
    virtual QString getCanvResInfo() const;
    virtual bool saveEnabled() const;
    virtual bool quickSaveEnabled() const;
    virtual void setProcessing(bool const &processing);
    virtual double getScale() const;
    virtual void present(void *data, int width, int height) = 0;
    // An eViewType.
    virtual int type() const = 0;
    // True keeps the view open (the user cancelled the question whether to save).
    virtual bool beforeClose();
    // The one way a live picture reaches the disk, for the save action and a camera's quick save
    // alike: the picture with this view's shapes (as a layer or burnt in) when withShapes, else
    // alone, stating pixelsPerMetre. Neither the view nor its shapes change.
    GkPictureFile::Result writePicture(QString const &path,
                                       QImage const &picture,
                                       bool withShapes,
                                       bool withLayer,
                                       double pixelsPerMetre);
    virtual QString getSavePath();
    virtual void setScale(double const &scale);
    virtual QSize getWidgetSize() const;
    virtual QSize getCanvasSize() const;
    virtual QSize getFrameSize() const;
    virtual bool saveWithFilePath(QString const &path, bool const &withLayer);
    virtual void setOffsetY(int const &y);
    virtual void setOffsetX(int const &x);
    virtual QPoint getOffsetPt() const;

    void fitWindow();
    void updateScale(int const &percent);
    void updateScrollBar(double const &scale);
    int getScaleIndex() const;
    // Saves the picture: under the next automatic name, or where the user chooses (an image view
    // with a file of its own saves in place). The saved file's name, or empty; a failure is told
    // with its reason (by the host after the caller has returned, for an automatic name).
    QString saveImage(bool autoName, bool withLayer);
    // beforeClose (unless ask is false: the question was answered already), then, for a view
    // other than an image view, the close signal; true keeps it.
    bool preparyClose(bool ask = true);

    bool m_bFitted = false;
    bool m_bProcessing = false;

signals:
    void customMeasureMsg(eMMsg msg, int value);
    void close(int type);
    void scaleIndexChanged(int index);
    void canvChanged();
    void canUndoChanged(bool canUndo);

public slots:
    void onVerScrollBarChanged(int value);
    void onHorScrollBarChanged(int value);

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The question before closing a view that can be saved; true keeps the view open: the user
    // cancelled, or the save failed or left something unsaved.
    bool promptToSave();
    // Puts the canvas beside the vertical scroll bar and passes on its messages and undo state;
    // the view answers the canvas questions (sizes, scale, offsets, manager) from it, and deletes
    // it while the view is still whole, since its undo stack reports as it goes.
    void installCanvas(GkWidget *canvas);
    // Whether the canvas has a step to undo; false without a canvas.
    bool canvasCanUndo() const;
    // The status text of the canvas's resolution in pixels per metre, or NA while it has none;
    // empty without a canvas.
    QString canvasResolutionInfo() const;

    enum class CanvasSave { Failed, PictureOnly, Complete };
    // Writes the canvas's picture to path. A picture written without its measurements is told to
    // the user and answers PictureOnly: the view stays unsaved, so that they can be saved again.
    CanvasSave saveCanvas(QString const &path, bool withLayer);

    // Why the last saveWithFilePath failed, for the user; empty when it did not say.
    QString m_saveError;

    QHBoxLayout *m_pCanvasRow = nullptr;
    QScrollBar *m_pVScrollBar = nullptr;
    QScrollBar *m_pHScrollBar = nullptr;

private:
    GkWidget *m_pBaseCanvas = nullptr;
    // The scale the last fit chose; while the picture is shown at it, the view is refitted when
    // its size changes.
    double m_dFitScale = 0.0;
};
