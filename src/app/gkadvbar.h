// The live-processing tool bar: one action starts and stops live stitching, the other live
// all-in-focus fusion; while one mode runs, the other action is disabled. An action whose engine
// is not ready stays disabled whatever the camera.
#pragma once

#include <QToolBar>

#include "eadvmode.h"

class QAction;

class GkAdvBar : public QToolBar
{
    Q_OBJECT

public:
    explicit GkAdvBar(QWidget *parent = nullptr);

    // Whether the mode's engine is there to run; no engine is until it says so.
    void setEngineReady(eAdvMode mode, bool ready);
    // Whether a camera is open that the modes can process.
    void enableAdv(bool enable);
    // Stops the mode this bar started, if any. The other action stays as it is: enableAdv decides
    // whether processing can be started again.
    void reset();

signals:
    // Starts the mode when it is idle and stops it when it runs.
    void process(eAdvMode mode);

private slots:
    void onEVFActionClicked();
    void onEDFActionClicked();

private:
    // A mode can start with a camera and its engine while the other mode is idle.
    void updateActions();

    QAction *m_pStitchAction = nullptr;
    QAction *m_pEdfAction = nullptr;
    bool m_bStitching = false;
    bool m_bEdf = false;
    bool m_bEnabled = false;
    bool m_bStitchReady = false;
    bool m_bEdfReady = false;
};
