/*
 * Builds the unit box in one place, so that its users can rely on the same entry order.
 */
#include "dialogparts.h"

#include <QComboBox>
#include <QLineEdit>

#include "maploader.h"

QComboBox *newUnitBox(QWidget *parent, QString const &pixelEntry, bool blankBeforeParenthesis)
{
    auto *box = new QComboBox(parent);
    box->setObjectName("unit");
    box->setEditable(true);
    box->lineEdit()->setReadOnly(true);
    if (!pixelEntry.isEmpty()) {
        box->addItem(pixelEntry);
    }
    const QString open = blankBeforeParenthesis ? QStringLiteral(" (") : QStringLiteral("(");
    const auto add = [&](const char *key, QString const &abbreviation) {
        box->addItem(gkText(key) + open + abbreviation + QLatin1Char(')'));
    };
    // The calibration dialogs store the index plus 1 as the unit: without a pixel entry, nm is 1
    // and inch is 6. Reordering these lines would change the meaning of stored units.
    add("ids_nm", QStringLiteral("nm"));
    add("ids_um", gkText("ids_abbrum"));
    add("ids_mm", QStringLiteral("mm"));
    add("ids_cm", QStringLiteral("cm"));
    add("ids_m", QStringLiteral("m"));
    add("ids_in", QStringLiteral("in"));
    return box;
}
