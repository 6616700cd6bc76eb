/*
 * Builds a fixed-size dialog with an exclusive column of checkable buttons on the left and, on the
 * right, a tab widget whose own bar is hidden. One number ties the two together: a button's id is
 * also the index of its text and of its page, so a click only has to pass the id on. The
 * constructor makes every page at once, and OK and cancel merely end the dialog; the caller reads
 * the pages through the accessors.
 */
#include "gksetdlg.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "cancelokrow.h"
#include "gkcalibmanagerpanel.h"
#include "gklangpanel.h"
#include "gkoptionpanel.h"
#include "gksavepanel.h"
#include "gkshapesetpanel.h"
#include "maploader.h"

GkSetDlg::GkSetDlg(QWidget *parent, GkSavePanel *savePanel)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                  | Qt::WindowCloseButtonHint)
{
    setWindowTitle(gkText("ids_option"));

    auto *left = new QFrame(this);
    left->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto *buttonColumn = new QVBoxLayout(left);
    buttonColumn->setSpacing(2);
    buttonColumn->setContentsMargins(0, 0, 0, 0);
    m_pButtons = new QButtonGroup(this);
    m_pButtons->setExclusive(true);
    // In the order of ePage, since the ids index it; the addTab calls below must keep that order
    // too.
    const char *const texts[]
        = { "ids_save", "ids_misclang", "ids_measurelist", "ids_object", "ids_beilv" };
    for (int id = PageSave; id <= PageCalibrations; ++id) {
        auto *button = new QPushButton(gkText(texts[id]), left);
        button->setCheckable(true);
        // The tab widget shows the page added first, so the first button starts ticked to agree
        // with it.
        button->setChecked(id == PageSave);
        buttonColumn->addWidget(button);
        m_pButtons->addButton(button, id);
    }
    buttonColumn->addStretch();

    auto *right = new QFrame(this);
    right->setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto *pageLayout = new QVBoxLayout(right);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pPages = new QTabWidget(right);
    m_pPages->tabBar()->hide();
    pageLayout->addWidget(m_pPages);
    // Adding the panel as a page makes it a child of the dialog's widgets, so a panel passed in is
    // deleted with the dialog and no longer by its caller.
    m_pSavePanel = savePanel ? savePanel : new GkSavePanel(true);
    m_pLangPanel = new GkLangPanel;
    m_pOptionPanel = new GkOptionPanel;
    m_pShapeSetPanel = new GkShapeSetPanel;
    m_pCalibManagerPanel = new GkCalibManagerPanel;
    m_pPages->addTab(m_pSavePanel, gkText(texts[PageSave]));
    m_pPages->addTab(m_pLangPanel, gkText(texts[PageLanguage]));
    m_pPages->addTab(m_pOptionPanel, gkText(texts[PageColumns]));
    m_pPages->addTab(m_pShapeSetPanel, gkText(texts[PagePens]));
    m_pPages->addTab(m_pCalibManagerPanel, gkText(texts[PageCalibrations]));

    auto *frames = new QHBoxLayout;
    frames->setSpacing(5);
    frames->addWidget(left);
    frames->addWidget(right, 1);

    QPushButton *cancel = nullptr;
    QPushButton *ok = nullptr;
    auto *buttons = newCancelOkRow(this, &cancel, &ok);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(frames);
    layout->addLayout(buttons);

    connect(m_pButtons, &QButtonGroup::idClicked, this, &GkSetDlg::onButtonClicked);
    connect(ok, &QPushButton::released, this, &QDialog::accept);
    connect(cancel, &QPushButton::released, this, &QDialog::reject);

    setFixedSize(640, 480);
    right->setFocus();
}

void GkSetDlg::setParams(SSParam params)
{
    m_pSavePanel->setParams(params);
}

void GkSetDlg::onButtonClicked(int id)
{
    // This goes one way only: changing the page through pages() leaves the ticked button as it
    // was.
    m_pPages->setCurrentIndex(id);
}
