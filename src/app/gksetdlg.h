// The options dialog: five settings pages behind a column of page buttons. The main window loads
// its values into the pages before every run and takes them back when the dialog is accepted.
#pragma once

#include <QDialog>

#include "ssparam.h"

class GkCalibManagerPanel;
class GkLangPanel;
class GkOptionPanel;
class GkSavePanel;
class GkShapeSetPanel;
class QButtonGroup;
class QFrame;
class QTabWidget;

class GkSetDlg : public QDialog
{
    Q_OBJECT

public:
    // Page ids, also the ids of their buttons.
    enum ePage { PageSave = 0, PageLanguage, PageColumns, PagePens, PageCalibrations };

    // savePanel, when given, is the page of naming rules to show: the main window keeps it from
    // its start, because it names the files saved before the dialog is first opened.
    explicit GkSetDlg(QWidget *parent = nullptr, GkSavePanel *savePanel = nullptr);

    void setParams(SSParam params);

    GkSavePanel *savePanel() const { return m_pSavePanel; }
    GkLangPanel *langPanel() const { return m_pLangPanel; }
    GkOptionPanel *optionPanel() const { return m_pOptionPanel; }
    GkShapeSetPanel *shapeSetPanel() const { return m_pShapeSetPanel; }
    GkCalibManagerPanel *calibManagerPanel() const { return m_pCalibManagerPanel; }
    QButtonGroup *pageButtons() const { return m_pButtons; }
    QTabWidget *pages() const { return m_pPages; }

public slots:
    void onButtonClicked(int id);

private:
    QButtonGroup *m_pButtons = nullptr;
    QTabWidget *m_pPages = nullptr;
    GkSavePanel *m_pSavePanel = nullptr;
    GkLangPanel *m_pLangPanel = nullptr;
    GkOptionPanel *m_pOptionPanel = nullptr;
    GkShapeSetPanel *m_pShapeSetPanel = nullptr;
    GkCalibManagerPanel *m_pCalibManagerPanel = nullptr;
};
