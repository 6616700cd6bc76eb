// What the main window tells the user in its message box: errors, warnings and failed saves, each
// shown only once the code that reported it has returned where that code could be deleted.
#include "mainwindow.h"

#include <QDir>
#include <QRegularExpression>

#include "gkctrlpanel.h"
#include "gkexiv2manager.h"
#include "gkmessagebox.h"
#include "maploader.h"

void MainWindow::warnLater(eWarnings code)
{
    // Shown once the caller has returned: the callers are the cameras' frame handlers, and a
    // message box's own event loop inside them could close and delete the camera under them.
    QMetaObject::invokeMethod(
        this, [this, code] { handleWarning(code); }, Qt::QueuedConnection);
}

void MainWindow::reportSaveFailure(QString const &path, bool pictureWritten, QString const &reason)
{
    // As a save from the dialog says it, and like warnLater only once the caller has returned.
    QString text = pictureWritten
        ? gkText(GkExiv2Manager::kNotStoredKey)
        : fillPlaceholders(
            gkText("ids_savefilefail2"), "%s", { QDir::toNativeSeparators(path).toHtmlEscaped() });
    if (!pictureWritten && !reason.isEmpty()) {
        text += QLatin1Char(' ') + reason.toHtmlEscaped();
    }
    QMetaObject::invokeMethod(
        this,
        [this, text] { GkMessageBox(this, text, MSG_OK, MSG_OK).display(); },
        Qt::QueuedConnection);
}

void MainWindow::handleError(eErrors code)
{
    const char *key = nullptr;
    switch (code) {
    case ERR_NET_STREAM:
    case ERR_RESOLUTION:
    case ERR_DEVICE:
        key = "ids_previewfail";
        break;
    case ERR_STREAM:
        key = "ids_streamfail";
        break;
    case ERR_REMOVED:
        key = "ids_surpriseremoval";
        break;
    case ERR_SNAPSHOT:
        key = "ids_captureerror";
        break;
    case ERR_RECORD_START:
    case ERR_RECORD_END:
        key = "ids_recordfail1";
        break;
    }
    if (key) {
        GkMessageBox(this, gkText(key), MSG_OK, MSG_OK).display();
    }
}

void MainWindow::handleOpenFailure(const QString &name)
{
    // After the click's own handling: the box runs an event loop of its own.
    QMetaObject::invokeMethod(
        this,
        [this, name] {
            GkMessageBox(this,
                         fillPlaceholders(gkText("ids_openfail"), "%s", { name.toHtmlEscaped() }),
                         MSG_OK,
                         MSG_OK)
                .display();
        },
        Qt::QueuedConnection);
}

void MainWindow::handleWarning(eWarnings code)
{
    QString text;
    if (code == WARN_TRIGGER_RANGE) {
        QString minText, maxText;
        m_pCtrlPanel->getTriggerTimeString(minText, maxText);
        text = fillTriggerRange(gkText("ids_exptimeoutofrange"), minText, maxText);
    } else if (code == WARN_NO_FILE_NAME) {
        text = QStringLiteral("Failed to make path");
    } else if (code == WARN_RESOLUTION_KEPT) {
        text = gkText("ids_resolutionkept");
    } else {
        return;
    }
    GkMessageBox(this, text, MSG_OK, MSG_OK).display();
}

QString MainWindow::fillTriggerRange(QString text, QString const &minText, QString const &maxText)
{
    // Plain replacements, never a format.
    static const QRegularExpression first(QStringLiteral("%s([^<]*)"));
    QString filled;
    int at = 0;
    for (auto it = first.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        filled += text.mid(at, m.capturedStart() - at) + minText + m.captured(1);
        at = m.capturedEnd();
    }
    filled += text.mid(at);
    return filled.replace(QLatin1String("%s"), maxText);
}
