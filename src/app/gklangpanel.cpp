/*
 * Shows the application's languages as radio buttons and translates between the checked button and
 * a language code. Button i stands for row i of g_langarr, and both lookups rely on that shared
 * order.
 */
#include "gklangpanel.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "buildinfo.h"
#include "maploader.h"

namespace {

int languageCount()
{
    // Keeps the count within the table: a negative g_langcnt gives 0, and one beyond the last row
    // gives the number of rows.
    return qBound(0, g_langcnt, int(sizeof(g_langarr) / sizeof(g_langarr[0])));
}

} // namespace

GkLangPanel::GkLangPanel(QWidget *parent)
    : QWidget(parent)
{
    const QString name = QString::fromLocal8Bit(get__APP_NAME());
    const QString text = fillPlaceholders(gkText("ids_miscte"), "%s", { name, name });
    m_pLabel = new QLabel(text, this);
    m_pLabel->setWordWrap(true);

    auto *box = new QGroupBox(this);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 5, 10, 5);
    for (int i = 0; i < languageCount(); ++i) {
        // Sharing the box as parent makes the buttons exclusive, so checking one unchecks the
        // others.
        auto *button = new QRadioButton(QString::fromWCharArray(g_langarr[i].name), box);
        boxLayout->addWidget(button);
        m_buttons << button;
    }

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pLabel);
    layout->addWidget(box);
    layout->addSpacing(10);
    layout->addStretch();
}

void GkLangPanel::setLanguage(const QString &code)
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        // The comparison is case-sensitive.
        if (code == QLatin1String(g_langarr[i].code)) {
            m_buttons[i]->setChecked(true);
            return;
        }
    }
}

QString GkLangPanel::getLanguage() const
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i]->isChecked()) {
            return QString::fromLatin1(g_langarr[i].code);
        }
    }
    return QString();
}
