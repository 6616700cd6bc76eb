// Where the frames of a triggered sequence go: opened as image tabs (direct show) or written to
// disk under the dialog's own naming rules. Exactly one of the two boxes is ticked, and the
// direct-show flag always agrees with the first.
#pragma once

#include <QDialog>

#include "ssparam.h"

class GkSavePanel;
class QGroupBox;

class GkTriggerOptionDlg : public QDialog
{
    Q_OBJECT

public:
    explicit GkTriggerOptionDlg(QWidget *parent = nullptr);

    void setIsDirectShowMode(const bool &mode);
    bool isDirectShowMode() const { return m_bDirectShow; }
    void setParams(SSParam params);

    GkSavePanel *savePanel() const { return m_pSavePanel; }
    QGroupBox *directShowBox() const { return m_pDirectShow; }
    QGroupBox *saveBox() const { return m_pSaveInDisk; }

public slots:
    void onDirectShowClicked(bool checked);
    void onSaveInDiskClicked(bool checked);

private:
    bool m_bDirectShow = true;
    QGroupBox *m_pDirectShow = nullptr;
    QGroupBox *m_pSaveInDisk = nullptr;
    GkSavePanel *m_pSavePanel = nullptr;
};
