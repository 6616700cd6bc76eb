// The narrow vertical bar that stands in for the camera dock in dock-bar mode: one checkable
// action per active side panel shows that panel alone in a pop-out beside the bar; the first
// action brings the dock back.
#pragma once

#include <QToolBar>
#include <QVector>

class QAction;
class QActionGroup;
class QVBoxLayout;
class GkPanel;

class GkDockBar : public QToolBar
{
    Q_OBJECT

public:
    explicit GkDockBar(QWidget *parent = nullptr);
    ~GkDockBar() override;

    // Appends an action for the panel, after those added before; a null panel adds nothing.
    void addItem(GkPanel *panel);
    // Removes every panel action and closes the pop-out; the show action stays.
    void resetBar();

    // The pop-out lives beside the bar in the bar's parent.
    QWidget *popup() const { return m_pPopup; }
    GkPanel *currentPanel() const { return m_pCurPanel; }

signals:
    void sideBarHidden(bool const &hidden);

public slots:
    // Shows the action's panel in the pop-out, or closes the pop-out when it already shows it.
    void onActionTriggered(QAction *action);
    void onHide();

private:
    void forgetPanel(QObject *panel);

    QAction *m_pEndAction = nullptr;
    QWidget *m_pPopup = nullptr;
    GkPanel *m_pCurPanel = nullptr;
    QActionGroup *m_pGroup = nullptr;
    QVBoxLayout *m_pPopupLayout = nullptr;
    QVector<GkPanel *> m_panels;
};
