/*
 * Builds the toolbar from which measuring tools, the unit, the calibration and the save mode are
 * chosen, and turns the user's choices into signals. A static table drives the tool buttons: the
 * constructor makes one checkable action per row in an exclusive group, then lays the widgets out
 * and connects them. User clicks leave as signals, while the setters let the owner bring the bar
 * in line with its own state. Some setters cause signals too: changing a box's index is reported
 * like a user's choice, but checking a tool or setting the save mode is silent.
 */
#include "gkmeasurebar.h"

#include <QActionGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>

#include "dialogparts.h"
#include "gkaction.h"
#include "maploader.h"

namespace {

// The name is the bare file name in the resources: "angle1" gives ":/images/measure/angle1.svg".
QIcon measureIcon(const char *name)
{
    return QIcon(QStringLiteral(":/images/measure/%1.svg").arg(QLatin1String(name)));
}

// One entry in the menu of a tool family: the action code it stands for and its icon name.
struct Variant
{
    eActType code;
    const char *icon;
};

// One button of the bar. The tip is a text key that goes through gkText, and an empty variants
// list makes a plain button without a menu.
struct Tool
{
    eActType code;
    const char *icon;
    const char *tip;
    QList<Variant> variants;
};

// The tools in the order of the bar; a family's own icon stands for all its variants.
const QList<Tool> &tools()
{
    // Built on the first call and shared afterwards. The select tool has to stay first:
    // setSelectMode checks the first action, and the constructor puts a separator after it.
    static const QList<Tool> list = {
        { ACT_SELECT, "select", "ids_toolbarselect", {} },
        { ACT_POINT, "point", "ids_point", {} },
        { ACT_ARROW, "arrow", "ids_arrow", {} },
        { ACT_ANGLE,
          "angle",
          "ids_angle",
          { { ACT_ANGLE, "angle1" }, { ACT_4PTANGLE, "angle2" } } },
        { ACT_ARBLINE,
          "arbline",
          "ids_line",
          { { ACT_ARBLINE, "arbline" }, { ACT_HLINE, "hline" }, { ACT_VLINE, "vline" } } },
        { ACT_PARALLEL,
          "parallel",
          "ids_parallel",
          { { ACT_PARALLEL, "parallel" }, { ACT_TWOPARALLELS, "twoParallel" } } },
        { ACT_VERTICAL,
          "vtline",
          "ids_vertical",
          { { ACT_VERTICAL, "vtline2" }, { ACT_4PTVERTICAL, "vtline1" } } },
        { ACT_ARC, "arc", "ids_arc", {} },
        { ACT_CURVE, "curve", "ids_curve", {} },
        { ACT_RECT, "rectangle", "ids_rect", {} },
        { ACT_ELLIPSE, "ellipse", "ids_ellipse", {} },
        { ACT_CIRCLE,
          "circle",
          "ids_circle",
          { { ACT_CIRCLE, "circle1" },
            { ACT_2PTCIRCLE, "circle2" },
            { ACT_3PTCIRCLE, "circle3" } } },
        { ACT_TWOCIRCLES,
          "twoCircles",
          "ids_twocircles",
          { { ACT_TWOCIRCLES, "twoCircles1" }, { ACT_3PTTWOCIRCLES, "twoCircles2" } } },
        { ACT_ANNULUS, "annulus", "ids_annulus", {} },
        { ACT_POLYGON, "polygon", "ids_polygon", {} },
        { ACT_TEXT, "text", "ids_text", {} },
    };
    return list;
}

// Shown as they stand, without the gkText lookup the other labels use.
const char *const kLayerMode = "Layer Mode";
const char *const kBurnMode = "Burn Mode";

} // namespace

GkMeasureBar::GkMeasureBar(QWidget *parent)
    : QToolBar(parent)
{
    // Makes the enum known to the meta-object system by name, which queued connections need to
    // carry it as an argument.
    qRegisterMetaType<eActType>("eActType");
    setStyleSheet(QStringLiteral(";"));
    setAllowedAreas(Qt::TopToolBarArea);
    setFloatable(false);
    setIconSize(QSize(22, 22));
    // Has to agree with the icon and text m_pLayer is created with below, since showSaveMode is
    // not called here.
    m_bWithLayer = true;

    m_pTools = new QActionGroup(this);
    m_pTools->setExclusive(true);
    for (const Tool &tool : tools()) {
        GkAction *action = nullptr;
        if (tool.variants.isEmpty()) {
            action = new GkAction(tool.code, this);
        } else {
            // Codes and icons are parallel lists: entry i of one belongs to entry i of the other.
            QList<eActType> codes;
            QList<QIcon> icons;
            for (const Variant &v : tool.variants) {
                codes << v.code;
                icons << measureIcon(v.icon);
            }
            action = new GkAction(tool.code, codes, icons, this);
        }
        action->setIcon(measureIcon(tool.icon));
        action->setToolTip(gkText(tool.tip));
        action->setCheckable(true);
        m_pTools->addAction(action);
    }

    m_pScaleBar = new QAction(measureIcon("scalebar"), gkText("ids_scalebar"), this);
    m_pCalibration = new QAction(measureIcon("calibration"), gkText("ids_calibrate"), this);
    m_pLayer = new QAction(measureIcon("layernorm"), QString::fromLatin1(kLayerMode), this);
    m_pDeleteAll = new QAction(measureIcon("delete"), gkText("IDD_LAYER_DELETE.tl"), this);
    // Deleting and exporting start disabled and wait for setEnable.
    m_pDeleteAll->setEnabled(false);
    m_pExport = new QAction(measureIcon("export"), gkText("ids_exportcsv"), this);
    m_pExport->setEnabled(false);

    // Both boxes are chosen from, never typed in; the editable line only shows the entry.
    m_pUnit = newUnitBox(this, gkText("ids_pixel"), false);
    m_pUnit->setToolTip(gkText("ids_unit"));

    m_pMagnify = new QComboBox(this);
    m_pMagnify->setToolTip(gkText("ids_beilv"));
    m_pMagnify->setEditable(true);
    m_pMagnify->lineEdit()->setReadOnly(true);
    // Entry 0 stands for no calibration, so calibration i of the list sits at index i + 1.
    m_pMagnify->addItem(QStringLiteral("NA"));
    m_pMagnify->setFixedWidth(90);

    addWidget(m_pUnit);
    addWidget(m_pMagnify);
    addSeparator();
    const QList<QAction *> toolActions = m_pTools->actions();
    for (int i = 0; i < toolActions.size(); ++i) {
        addAction(toolActions[i]);
        if (i == 0) {
            addSeparator();
        }
        // An arrow beside the button shows that the tool has variants.
        if (toolActions[i]->menu()) {
            // The button exists only once addAction has put the action on the bar, so this cannot
            // move up to where the actions are made.
            if (auto *button = qobject_cast<QToolButton *>(widgetForAction(toolActions[i]))) {
                button->setPopupMode(QToolButton::MenuButtonPopup);
            }
        }
    }
    addAction(m_pScaleBar);
    addSeparator();
    addAction(m_pCalibration);
    addSeparator();
    addAction(m_pLayer);
    addAction(m_pExport);
    addAction(m_pDeleteAll);
    addSeparator();

    // Connected after "NA" was added, so filling the box during construction is not reported. The
    // signal also fires for index changes made by code.
    connect(m_pUnit, SIGNAL(currentIndexChanged(int)), this, SIGNAL(curUnitChanged(int)));
    connect(m_pMagnify, SIGNAL(currentIndexChanged(int)), this, SIGNAL(curMagnifyChanged(int)));
    connect(m_pLayer, &QAction::triggered, this, &GkMeasureBar::onLayerClicked);
    // The group's triggered signal follows a user's activation, not setChecked.
    connect(m_pTools, &QActionGroup::triggered, this, &GkMeasureBar::onActionClicked);
    connect(m_pScaleBar, &QAction::triggered, this, &GkMeasureBar::scaleBarClicked);
    connect(m_pDeleteAll, &QAction::triggered, this, &GkMeasureBar::deleteAllClicked);
    connect(m_pCalibration, &QAction::triggered, this, &GkMeasureBar::calibrationClicked);
    connect(m_pExport, &QAction::triggered, this, &GkMeasureBar::exportClicked);

    // The main window enables the bar when there is a view to measure on.
    setEnabled(false);
}

// Switches what is needed to draw and scale shapes. Export and delete are left to setEnable, and
// the save mode is untouched.
void GkMeasureBar::enableBtn(bool enable)
{
    for (QAction *action : m_pTools->actions()) {
        action->setEnabled(enable);
    }
    m_pScaleBar->setEnabled(enable);
    m_pCalibration->setEnabled(enable);
    m_pMagnify->setEnabled(enable);
    m_pUnit->setEnabled(enable);
}

void GkMeasureBar::setEnable(bool enable)
{
    // The save mode is not among them: quick saves and snapshots obey it on every tab, shapes
    // or none, so it stays usable wherever the bar is.
    m_pExport->setEnabled(enable);
    m_pDeleteAll->setEnabled(enable);
}

// Checks the button without emitting clicked, so the caller has to change the active tool itself.
void GkMeasureBar::setSelectMode()
{
    m_pTools->actions().first()->setChecked(true);
}

// An index out of range is clamped: with 4 entries, 9 selects 3 and -1 selects 0. A real change is
// reported through curMagnifyChanged.
void GkMeasureBar::setMagnifyIndex(const int &index)
{
    if (m_pMagnify->count() > 0) {
        m_pMagnify->setCurrentIndex(qBound(0, index, m_pMagnify->count() - 1));
    }
}

void GkMeasureBar::setUnitIndex(const int &index)
{
    m_pUnit->setCurrentIndex(qBound(0, index, m_pUnit->count() - 1));
}

// Keeps the chosen position, not the chosen magnification. With index 3 selected and one new
// calibration, the box holds 2 entries and min(3, 1) selects index 1.
void GkMeasureBar::addCalibrations(const QList<Calibration> &calibrations)
{
    const int remembered = qMax(0, m_pMagnify->currentIndex());
    resetMagnifyItem();
    for (const Calibration &c : calibrations) {
        m_pMagnify->addItem(c.magnification);
    }
    // Chosen once the list is complete, so that no calibration on the way is reported.
    m_pMagnify->setCurrentIndex(qMin(remembered, m_pMagnify->count() - 1));
}

// Does not emit saveWithLayer, unlike a click, so the owner can restore the mode without hearing
// it back.
void GkMeasureBar::setWithLayer(const bool &withLayer)
{
    m_bWithLayer = withLayer;
    showSaveMode();
}

// With the connections in place, clearing reports index -1 and adding "NA" reports 0, so receivers
// of curMagnifyChanged must cope with -1.
void GkMeasureBar::resetMagnifyItem()
{
    m_pMagnify->clear();
    m_pMagnify->addItem(QStringLiteral("NA"));
}

// The bar is updated before the signal, so receivers find it already showing the new mode.
void GkMeasureBar::onLayerClicked()
{
    m_bWithLayer = !m_bWithLayer;
    showSaveMode();
    emit saveWithLayer(m_bWithLayer);
}

void GkMeasureBar::onActionClicked(QAction *action)
{
    if (auto *tool = qobject_cast<GkAction *>(action)) {
        emit clicked(tool->type());
    }
}

void GkMeasureBar::showSaveMode()
{
    m_pLayer->setIcon(measureIcon(m_bWithLayer ? "layernorm" : "layerburn"));
    const QString mode = QString::fromLatin1(m_bWithLayer ? kLayerMode : kBurnMode);
    // The text too, so that the overflow menu of a narrow bar names the right mode.
    m_pLayer->setText(mode);
    m_pLayer->setToolTip(mode);
}
