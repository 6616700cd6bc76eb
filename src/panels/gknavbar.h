// The header bar of a side panel: the title button and, in column mode, the collapse button. A
// click anywhere on it asks the panel to collapse or expand; in dock-bar mode it only shows the
// centred title.
#pragma once

#include <QIcon>
#include <QString>
#include <QToolBar>

class QHBoxLayout;
class QPushButton;
class GkToolButton;

class GkNavBar : public QToolBar
{
    Q_OBJECT

public:
    GkNavBar(const QIcon &icon, const QString &title, QWidget *parent = nullptr);
    ~GkNavBar() override;

    // Toggles dock-bar mode; reset sets it.
    void switchNavBar();
    void reset(bool dockMode);
    bool isDockMode() const { return m_bDockMode; }
    // The collapse button's image: ":/images/expansion.png" for a collapsed panel,
    // ":/images/collapse.png" for an expanded one.
    void swithIcon(bool collapsed);
    void setBarStyle(bool dockMode);

signals:
    void switchHideStatus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void initBar(QIcon icon, QString label);

private:
    void applyMode();
    void pushHandCursor();
    void popHandCursor();

    QWidget *m_pContainer = nullptr;
    QHBoxLayout *m_pLayout = nullptr;
    GkToolButton *m_pTitleButton = nullptr;
    QPushButton *m_pCollapseButton = nullptr;
    bool m_bDockMode = false;
    // The application's override cursors form a stack shared by every widget: the header pushes
    // at most one and takes back only the one it pushed.
    bool m_bHandCursorPushed = false;
};
