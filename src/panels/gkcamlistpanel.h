// The list of attached cameras at the top of the panel column; a click on an entry asks the
// coordinator to open that camera.
#pragma once

#include <QList>
#include <QStringList>

#include "gkcamlist.h"
#include "gkpanel.h"

class QLayout;
class QVBoxLayout;

class GkCamListPanel : public GkPanel
{
    Q_OBJECT

public:
    explicit GkCamListPanel(QWidget *parent = nullptr);

    void initNavBar() override;
    void initGroupBox() override;

    // Adds an entry unless one of the same kind and identity is listed already. A name listed
    // already is shown with its number among the entries of that name: "Name (2)".
    void addCam(const QString &name, int kind, int index, const QByteArray &id = QByteArray());
    void clearCamList();
    QList<GKCamList> getCamList() const;
    // Empties the layout. Its widgets are deleted once control returns to the event loop: the
    // list may be rebuilt while one of its labels is still handling the click that asked for it.
    void remove(QLayout *layout);

signals:
    void camClicked(GKCamList entry);

private slots:
    void onCamClicked(int index);

private:
    void addSeparator();

    QVBoxLayout *m_pCamLayout = nullptr;
    QList<GKCamList> m_camList;
    QStringList m_modelNames; // each entry's name before its number
    QWidget *m_pParent = nullptr; // the header bar's parent
};
