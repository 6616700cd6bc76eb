/*
 * Keeps the attached cameras as entries and shows each as a label with a line below it. addCam
 * extends the entries, the plain names and the layout together, and clearCamList empties them
 * together, so that a label's position stays valid for the lookup in onCamClicked. A click leaves
 * as a copy of the whole entry.
 */
#include "gkcamlistpanel.h"

#include <QFrame>
#include <QGroupBox>
#include <QVBoxLayout>

#include "gklabel.h"
#include "gknavbar.h"
#include "maploader.h"

GkCamListPanel::GkCamListPanel(QWidget *parent)
    : GkPanel(nullptr)
    , m_pParent(parent)
{
    initPanel();
}

void GkCamListPanel::initNavBar()
{
    m_strIconPath = QStringLiteral(":/images/camera.png");
    m_strTitle = gkText("ids_cameralist");
    m_pNavBar = new GkNavBar(initIcon(m_strIconPath), m_strTitle, m_pParent);
}

void GkCamListPanel::initGroupBox()
{
    m_pCamLayout = new QVBoxLayout;
    addSeparator();
    m_pGroupBox = new QGroupBox;
    m_pGroupBox->setLayout(m_pCamLayout);
}

void GkCamListPanel::addSeparator()
{
    auto *line = new QFrame;
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    m_pCamLayout->addWidget(line);
}

void GkCamListPanel::addCam(const QString &name, int kind, int index, const QByteArray &id)
{
    // The same camera may be reported again under another index; it is listed once. Two cameras
    // of one model have one name and two identities: both are listed.
    for (const GKCamList &entry : qAsConst(m_camList)) {
        // A non-empty identity decides alone, whatever the name; without one, the name has to
        // match as well.
        if (entry.kind == kind && entry.id == id && (!id.isEmpty() || entry.name == name)) {
            return;
        }
    }
    GKCamList entry;
    entry.kind = kind;
    entry.name = name;
    entry.id = id;
    entry.index = index;
    // Plain names are counted, whatever the kind: the third "A" finds two and becomes "A (3)".
    // Counting the shown names would find only the first "A" each time.
    const int same = m_modelNames.count(name);
    if (same > 0) {
        entry.name += QStringLiteral(" (%1)").arg(same + 1);
    }
    m_camList.append(entry);
    m_modelNames.append(name);

    // The label gets the entry's position in m_camList, not the index parameter, which counts
    // within one kind of device.
    auto *label = new GkLabel(entry.name, kind, m_camList.size() - 1);
    m_pCamLayout->addWidget(label);
    addSeparator();
    connect(label, &GkLabel::onCamClicked, this, &GkCamListPanel::onCamClicked);
}

void GkCamListPanel::clearCamList()
{
    // This takes the top line away too, so it is put back next.
    remove(m_pCamLayout);
    addSeparator();
    m_camList.clear();
    m_modelNames.clear();
}

QList<GKCamList> GkCamListPanel::getCamList() const
{
    return m_camList;
}

void GkCamListPanel::remove(QLayout *layout)
{
    if (!layout) {
        return;
    }
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *inner = item->layout()) {
            remove(inner);
        } else if (QWidget *widget = item->widget()) {
            // Out of sight and deaf at once, gone later.
            widget->hide();
            disconnect(widget, nullptr, this, nullptr);
            widget->deleteLater();
        }
        // Deleting a widget's item leaves the widget alone. A nested layout is its own item, so it
        // had to be emptied first.
        delete item;
    }
}

void GkCamListPanel::onCamClicked(int index)
{
    if (index < 0 || index >= m_camList.size()) {
        return;
    }
    emit camClicked(m_camList.at(index));
}
