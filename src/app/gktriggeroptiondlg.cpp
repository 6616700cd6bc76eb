/*
 * Lets the user choose between two checkable group boxes that act like a pair of radio buttons. A
 * click on either sets the other to its opposite and then copies the first box's state into the
 * flag that callers read. Callers load the mode and the naming rules through the setters before
 * running the dialog.
 */
#include "gktriggeroptiondlg.h"

#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "cancelokrow.h"
#include "gksavepanel.h"
#include "maploader.h"

GkTriggerOptionDlg::GkTriggerOptionDlg(QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                  | Qt::WindowCloseButtonHint)
{
    setWindowTitle(gkText("IDD_CAMERATRIGGER.tr"));

    m_pDirectShow = new QGroupBox(gkText("IDD_AUTO.sw"), this);
    m_pDirectShow->setObjectName("directShow");
    m_pDirectShow->setCheckable(true);
    m_pDirectShow->setChecked(true);

    // An unticked group box disables its contents, so the naming rules are greyed out while
    // the frames are shown as tabs.
    m_pSaveInDisk = new QGroupBox(gkText("IDD_AUTO.sd"), this);
    m_pSaveInDisk->setObjectName("saveInDisk");
    m_pSaveInDisk->setCheckable(true);
    m_pSaveInDisk->setChecked(false);
    m_pSavePanel = new GkSavePanel(false);
    auto *saveLayout = new QVBoxLayout(m_pSaveInDisk);
    saveLayout->addWidget(m_pSavePanel);

    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
    auto *buttons = newCancelOkRow(this, &cancel, &ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pDirectShow);
    layout->addWidget(m_pSaveInDisk);
    layout->addLayout(buttons);

    // The clicked signal comes from the user only, not from setChecked, so the two handlers can
    // set each other's box without calling one another.
    connect(m_pDirectShow, &QGroupBox::clicked, this, &GkTriggerOptionDlg::onDirectShowClicked);
    connect(m_pSaveInDisk, &QGroupBox::clicked, this, &GkTriggerOptionDlg::onSaveInDiskClicked);
    connect(ok, &QPushButton::released, this, &QDialog::accept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);

    // Taken last, when the layout holds everything the size hint has to cover.
    setFixedSize(sizeHint());
}

void GkTriggerOptionDlg::setIsDirectShowMode(const bool &mode)
{
    // No handler runs for the setChecked calls here, so the flag has to be set by hand.
    m_bDirectShow = mode;
    m_pDirectShow->setChecked(mode);
    m_pSaveInDisk->setChecked(!mode);
}

void GkTriggerOptionDlg::setParams(SSParam params)
{
    m_pSavePanel->setParams(params);
}

void GkTriggerOptionDlg::onDirectShowClicked(bool)
{
    // Unticking counts as well: a click on the ticked direct-show box clears it, ticks the other
    // and makes the flag false.
    m_pSaveInDisk->setChecked(!m_pDirectShow->isChecked());
    m_bDirectShow = m_pDirectShow->isChecked();
}

void GkTriggerOptionDlg::onSaveInDiskClicked(bool)
{
    m_pDirectShow->setChecked(!m_pSaveInDisk->isChecked());
    m_bDirectShow = m_pDirectShow->isChecked();
}
