/*
 * Keeps two label sets, the supported one and the shown one, in step with a combo box. The
 * supported set decides the entries, the shown set the current entry, and a pick by the user is
 * turned back into the shown set and reported. Changes made in code run under a signal blocker, so
 * they neither alter the shown set nor emit labelStatesDidChange().
 */
#include "labelitem.h"

#include "maploader.h"

namespace {

QString entryText(int32_t bit)
{
    switch (bit) {
    case LBB_LENGTHWIDTH:
        return gkText("ids_sheet5") + QStringLiteral(" & ") + gkText("ids_width");
    case LBB_DIAMETER:
        return gkText("ids_sheet3");
    case LBB_DISTANCE:
        return gkText("ids_sheet9");
    case LBB_ANGLE:
        return gkText("ids_angle");
    case LBB_POSITION:
        return gkText("ids_position");
    case LBB_LENGTH:
        return gkText("ids_sheet5");
    case LBB_AXIS:
        return gkText("ids_labelaxis");
    case LBB_AREA:
        return gkText("ids_sheet4");
    case LBB_PERIMETER:
        return gkText("ids_perimeter");
    default:
        // A bit without a name here is still listed, as its value in hexadecimal.
        return QString::number(bit, 16);
    }
}

// Returns the bit's value, not its position: flags of 6 give 4. The result is 0 when none of bits
// 30 to 0 is set.
int highestBit(int32_t flags)
{
    for (int b = 30; b >= 0; --b) {
        if (flags & (int32_t(1) << b)) {
            return int32_t(1) << b;
        }
    }
    return 0;
}

} // namespace

LabelItem::LabelItem(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(false);
    rebuild();
    connect(this,
            QOverload<int>::of(&QComboBox::currentIndexChanged),
            this,
            &LabelItem::onCurrentIndexChanged);
}

int LabelItem::widestWidth()
{
    // Every label a shape can have, so that the widest text of any shape sets the width.
    LabelItem all;
    tagShapeLabel every;
    every.flags = LBB_PERIMETER | LBB_AREA | LBB_AXIS | LBB_LENGTH | LBB_POSITION | LBB_ANGLE
        | LBB_DISTANCE | LBB_DIAMETER | LBB_LENGTHWIDTH;
    all.setShapeLabel(every);
    all.setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return all.sizeHint().width();
}

QList<int32_t> LabelItem::supportedBits() const
{
    QList<int32_t> bits;
    for (int b = 30; b >= 0; --b) {
        const int32_t bit = int32_t(1) << b;
        if (m_support.flags & bit) {
            bits << bit;
        }
    }
    return bits;
}

void LabelItem::setShapeLabel(tagShapeLabel const &supported)
{
    if (supported == m_support) {
        return;
    }
    m_support = supported;
    rebuild();
}

void LabelItem::rebuild()
{
    // Rebuilding moves the current entry; that is no choice of the user.
    const QSignalBlocker blocker(this);
    clear();
    addItem(gkText("ids_labelnone"));
    addItem(gkText("ids_labelall"));
    for (int32_t bit : supportedBits()) {
        addItem(entryText(bit));
    }
    // clear() has dropped the current entry, so it is found again from the shown set, which
    // rebuilding leaves untouched.
    showCurrentEntry();
}

void LabelItem::setShowLabel(tagShapeLabel const &shown)
{
    if (shown == m_show) {
        return;
    }
    m_show = shown;
    const QSignalBlocker blocker(this);
    showCurrentEntry();
}

void LabelItem::showCurrentEntry()
{
    // Tested first, so that a shape supporting no labels reads "none" rather than "all", although
    // its two sets are equal.
    if (m_show.flags == 0) {
        setCurrentIndex(0);
    } else if (m_show == m_support) {
        setCurrentIndex(1);
    } else {
        // With supported bits 8 and 2, a shown set of 2 has place 1 in the list and selects entry
        // 3. If the highest shown bit is not supported, no entry is current.
        const int k = supportedBits().indexOf(highestBit(m_show.flags));
        setCurrentIndex(k < 0 ? -1 : 2 + k);
    }
}

void LabelItem::onCurrentIndexChanged(int index)
{
    const QList<int32_t> bits = supportedBits();
    if (index == 0) {
        m_show.flags = 0;
    } else if (index == 1) {
        m_show = m_support;
    } else if (index >= 2 && index - 2 < bits.size()) {
        // One entry replaces the whole shown set by its single bit. An index of -1 matches no
        // branch and leaves the set as it was.
        m_show.flags = bits[index - 2];
    }
    emit labelStatesDidChange();
}
