// The view of a single picture: a snapshot, a trigger frame or an image file the user opened.
#pragma once

#include <QImage>
#include <QString>

#include "gkview.h"

class GkPresentWidget;

class GkImageView : public GkView
{
    Q_OBJECT

public:
    // unsaved: the picture is stored in no file yet (snapshots and trigger frames).
    explicit GkImageView(bool unsaved, QWidget *parent = nullptr);
    ~GkImageView() override;

    QString getCanvResInfo() const override;
    bool saveEnabled() const override;
    void present(void *data, int width, int height) override;
    int type() const override;
    bool beforeClose() override;
    // The file the picture came from, when it can be written again; else the save dialog. A
    // picture read only in part from a damaged file always asks: it replaces no file, the one it
    // came from included, without the user choosing it there.
    QString getSavePath() override;
    bool saveWithFilePath(QString const &path, bool const &withLayer) override;

    void present(QImage const &image);
    // The file the picture was opened from: saved in place by Save, and whose tags every save
    // of the picture keeps.
    void setSourceFile(QString const &path);

    GkPresentWidget *m_pCanvas = nullptr;
    bool m_bUnsaved = false;
    // Read only in part from a damaged file, and not saved since.
    bool m_bDamaged = false;
    QString m_strFilePath;
};
