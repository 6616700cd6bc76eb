// The main window's settings that outlive a run, read at start and written at the end, and the
// options and trigger-option dialogs that edit them.
#include "mainwindow.h"

#include <QComboBox>
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>

#include "buildinfo.h"
#include "gkcalibmanagerpanel.h"
#include "gklangpanel.h"
#include "gkmeasurebar.h"
#include "gkmeasureinfo.h"
#include "gkoptionpanel.h"
#include "gksavepanel.h"
#include "gksetdlg.h"
#include "gkshapesetpanel.h"
#include "gktriggeroptiondlg.h"
#include "maploader.h"
#include "measurevocabulary.h"

namespace {

// Qt returns an empty string when it cannot determine a location; the home folder then stands in,
// so the save path has a usable default.
QString standardFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

} // namespace

// Fills members only and touches no widget. Each key must be spelled as in saveSettings, and each
// read names a default, which is what a first start without stored values gets.
void MainWindow::loadSettings()
{
    // This pair of names selects the store, so saveSettings has to build it in the same way or its
    // values would not be found again.
    QSettings store(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                    QString::fromLocal8Bit(get__APP_NAME()));
    m_strLastFolder = store.value("DefaultWorkDir", QDir::homePath()).toString();
    m_bDirectShow = store.value("Trigger_ShowMode", true).toBool();
    // Counted as in the magnification box, where entry 0 is no calibration: the default 1 means
    // m_calibrations[0].
    m_iCalibrationIndex = store.value("CalibrationIndex", 1).toInt();
    m_bWithLayer = store.value("MeasureWithLayer", true).toBool();
    m_iPanelWidth = store.value("PanelWidth", 360).toInt();
    m_saveParams.imagePath
        = store.value("SavePath_Image", standardFolder(QStandardPaths::PicturesLocation))
              .toString();
    m_saveParams.imageSubPath = store.value("SaveSubPath_Image", 0).toInt();
    m_saveParams.imagePrefix = store.value("SavePrefix_Image", QString()).toString();
    m_saveParams.imageRules = store.value("SaveRules_Image", 4).toInt();
    m_saveParams.imageType = store.value("SaveType_Image", 0).toInt();
    m_saveParams.videoPath
        = store.value("SavePath_Video", standardFolder(QStandardPaths::MoviesLocation)).toString();
    m_saveParams.videoSubPath = store.value("SaveSubPath_Video", 0).toInt();
    m_saveParams.videoPrefix = store.value("SavePrefix_Video", QString()).toString();
    m_saveParams.videoRules = store.value("SaveRules_Video", 4).toInt();
    m_saveParams.videoType = store.value("SaveType_Video", 0).toInt();
    m_strLanguage = store.value("SettingLang", QString()).toString();
    // The language found here stays in m_strLanguage and is written by saveSettings, so later runs
    // keep it even if the system's locale changes.
    if (m_strLanguage.isEmpty()) {
        m_strLanguage = MapLoader::languageForLocale(QLocale::system());
    }

    m_columnStates.clear();
    // States are stored under the column's name, not its position, so a name without a stored
    // value starts as true and the others keep theirs. The list itself is in the order of
    // getInfoList(false).
    for (const QString &name : getInfoList(false)) {
        m_columnStates.append(store.value("MeasureState_" + name, true).toBool());
    }

    m_defaultPens.clear();
    store.beginReadArray("Default_Property");
    // Runs over the fixed number of pens, not the stored array size, so an empty or short store
    // still yields one pen for each type and defaultPen can use the type as index.
    for (int i = 0; i < kDefaultPenCount; ++i) {
        store.setArrayIndex(i);
        tagShapeProperty pen;
        pen.type = i;
        pen.color
            = store.value("DefaultColor", getDefColor(static_cast<eShapeType>(i))).value<QColor>();
        pen.width = store.value("DefaultWidth", 0).toInt();
        pen.style = static_cast<ePenStyle>(store.value("DefaultStyle", 0).toInt());
        // What the shapes draw with, and so what the pen page shows and saves again.
        m_defaultPens.append(penInRange(pen, i));
    }
    store.endArray();

    m_calibrations.clear();
    // Here the stored size decides, since the number of calibrations is the user's; without a
    // stored array it is 0 and the list stays empty.
    const int count = store.beginReadArray("Calibration");
    for (int i = 0; i < count; ++i) {
        store.setArrayIndex(i);
        Calibration c;
        c.magnification = store.value("Magnification", QString()).toString();
        c.resolution = store.value("Resolution", 0.0).toDouble();
        c.unit = store.value("Unit", 0).toInt();
        // One edited by hand into something no dialog makes is dropped; the others keep their
        // order.
        if (isUsableCalibration(c)) {
            m_calibrations.append(c);
        }
    }
    // Leaves the array's prefix; keys read after a missing endArray would be looked up inside
    // "Calibration".
    store.endArray();
}

void MainWindow::saveSettings()
{
    QSettings store(QString::fromLocal8Bit(get__APP_ORG_NAME()),
                    QString::fromLocal8Bit(get__APP_NAME()));
    store.setValue("DefaultWorkDir", m_strLastFolder);
    store.setValue("Trigger_ShowMode", m_bDirectShow);
    // The box holds the live choice. Without a bar the loaded index is written back unchanged, so
    // the stored choice survives.
    store.setValue("CalibrationIndex",
                   m_pMeasureBar ? m_pMeasureBar->magnifyBox()->currentIndex()
                                 : m_iCalibrationIndex);
    store.setValue("MeasureWithLayer", m_bWithLayer);
    store.setValue("PanelWidth", m_iPanelWidth);
    store.setValue("SavePath_Image", m_saveParams.imagePath);
    store.setValue("SaveSubPath_Image", m_saveParams.imageSubPath);
    store.setValue("SavePrefix_Image", m_saveParams.imagePrefix);
    store.setValue("SaveRules_Image", m_saveParams.imageRules);
    store.setValue("SaveType_Image", m_saveParams.imageType);
    store.setValue("SavePath_Video", m_saveParams.videoPath);
    store.setValue("SaveSubPath_Video", m_saveParams.videoSubPath);
    store.setValue("SavePrefix_Video", m_saveParams.videoPrefix);
    store.setValue("SaveRules_Video", m_saveParams.videoRules);
    store.setValue("SaveType_Video", m_saveParams.videoType);
    store.setValue("SettingLang", m_strLanguage);

    const QStringList names = getInfoList(false);
    // States and names are paired by position. If the counts differ the pairing would be wrong, so
    // nothing is written and the stored states remain.
    if (m_columnStates.size() == names.size()) {
        for (int i = 0; i < names.size(); ++i) {
            store.setValue("MeasureState_" + names[i], m_columnStates[i]);
        }
    }

    // The pens are written in type order, because loadSettings takes the type from the array index
    // and no type is stored.
    store.remove("Default_Property");
    store.beginWriteArray("Default_Property");
    for (int i = 0; i < m_defaultPens.size(); ++i) {
        store.setArrayIndex(i);
        store.setValue("DefaultColor", m_defaultPens[i].color);
        store.setValue("DefaultWidth", m_defaultPens[i].width);
        store.setValue("DefaultStyle", int(m_defaultPens[i].style));
    }
    store.endArray();

    // Removed first because writing an array overwrites only the entries it reaches: with five
    // calibrations stored and two left, the old third to fifth would stay in the store.
    store.remove("Calibration");
    store.beginWriteArray("Calibration");
    for (int i = 0; i < m_calibrations.size(); ++i) {
        store.setArrayIndex(i);
        store.setValue("Magnification", m_calibrations[i].magnification);
        store.setValue("Resolution", m_calibrations[i].resolution);
        store.setValue("Unit", m_calibrations[i].unit);
    }
    store.endArray();
}

// Every page is filled from the members before the dialog runs and read back only on acceptance,
// so cancelling changes nothing. The dialog object is reused, which is why it must be refilled
// each time.
void MainWindow::onSetting()
{
    m_pSetDlg->setParams(m_saveParams);
    m_pSetDlg->langPanel()->setLanguage(m_strLanguage);
    m_pSetDlg->optionPanel()->setStates(m_columnStates);
    m_pSetDlg->shapeSetPanel()->setProps(m_defaultPens);
    m_pSetDlg->calibManagerPanel()->setCalibrations(m_calibrations);
    if (m_pSetDlg->exec() != QDialog::Accepted) {
        return;
    }
    m_saveParams = m_pSetDlg->savePanel()->getParams();
    // Only the member changes here; this method reloads no texts.
    m_strLanguage = m_pSetDlg->langPanel()->getLanguage();
    m_columnStates = m_pSetDlg->optionPanel()->getStates();
    m_defaultPens = m_pSetDlg->shapeSetPanel()->props();
    // Must be taken before m_calibrations is replaced: getCurCalibration combines the box's index
    // with the list, and afterwards the same index could give another entry.
    const Calibration before = getCurCalibration();
    m_calibrations = m_pSetDlg->calibManagerPanel()->calibrations();
    m_pMeasureInfo->setShapeItemStates(m_columnStates);
    {
        // Refilling the magnification box passes through other entries; none of them is a
        // choice of the user, and none may set the unit box.
        const QSignalBlocker blocker(m_pMeasureBar);
        m_pMeasureBar->addCalibrations(m_calibrations);
    }
    // The unit the user chose stays, unless the calibration it was chosen with is another now.
    const Calibration after = getCurCalibration();
    // Suppose the calibration has unit 2 and the user has switched the box to 1. If the
    // calibration comes back unchanged, 1 stays; if its resolution was edited, or another entry is
    // now current, the box goes to the unit of the new one. At entry 0 there is no calibration to
    // take a unit from, so the box is left alone.
    if (m_pMeasureBar->magnifyBox()->currentIndex() >= 1
        && (after.magnification != before.magnification || after.resolution != before.resolution
            || after.unit != before.unit)) {
        // Signals are held back again, as the single refresh below already covers the new unit.
        const QSignalBlocker blocker(m_pMeasureBar);
        m_pMeasureBar->setUnitIndex(after.unit);
    }
    // Needed even when the unit stayed, because the resolution may have changed while the bar's
    // signals were blocked.
    refreshMeasurements();
}

// Works on the same m_saveParams as onSetting, so a path or naming rule changed in one dialog
// shows up in the other. Both values are taken over together, and only on acceptance.
void MainWindow::onOpenTriggerOptionDlg()
{
    m_pTriggerOptionDlg->setIsDirectShowMode(m_bDirectShow);
    m_pTriggerOptionDlg->setParams(m_saveParams);
    if (m_pTriggerOptionDlg->exec() == QDialog::Accepted) {
        m_bDirectShow = m_pTriggerOptionDlg->isDirectShowMode();
        m_saveParams = m_pTriggerOptionDlg->savePanel()->getParams();
    }
}

// Only remembers the choice, which saveSettings stores as "MeasureWithLayer"; nothing is redrawn
// from here.
void MainWindow::setWithLayer(bool withLayer)
{
    m_bWithLayer = withLayer;
}
