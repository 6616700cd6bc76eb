// The live-processing tool bar: one action starts and stops live stitching, the other live
// all-in-focus fusion; while one mode runs, the other action is disabled.
#pragma once

#include <QToolBar>

#include "eadvmode.h"

class QAction;

class GkAdvBar : public QToolBar
{
    Q_OBJECT

public:
    explicit GkAdvBar(QWidget *parent = nullptr);

    void enableAdv(bool enable);
    // A mode whose engine the program lacks keeps its action disabled whatever enables the
    // others; both are available at start.
    void setModeAvailable(eAdvMode mode, bool available);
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
    QAction *m_pStitchAction = nullptr;
    QAction *m_pEdfAction = nullptr;
    bool m_bStitching = false;
    bool m_bEdf = false;
    bool m_bStitchAvailable = true;
    bool m_bEdfAvailable = true;
};
