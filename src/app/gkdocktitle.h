// The title bar of a side dock: one hide button that asks the main window to replace the dock by
// the narrow dock bar.
#pragma once

#include <QWidget>

class GkDockTitle : public QWidget
{
    Q_OBJECT

public:
    enum eDockType {
        DT_CAMERA = 1, // the camera dock with the side panels
    };

    explicit GkDockTitle(GkDockTitle::eDockType type, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

signals:
    void hideDock();
    void closeDock(int type);

public slots:
    // Closes the dock this title belongs to and tells which kind of dock it was.
    void onClickClose();

private:
    eDockType m_eType = DT_CAMERA;
};
