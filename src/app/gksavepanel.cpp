/*
 * Holds two sets of naming rules, one for images and one for videos, and edits whichever set the
 * image button selects. setParams fills both sets and setImageMode copies one into the widgets;
 * from then on each field slot writes its change straight back into the set on show and refreshes
 * the example text. getFileName reads the stored sets and not the widgets, so it can name a video
 * while the image rules are shown. It gives no name until setParams or the folder dialog has
 * supplied a base folder. The dates in names and subfolders all come from m_clock.
 */
#include "gksavepanel.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "maploader.h"

namespace {

// Box texts of the time-stamp rules 0 to 3 (month "mm", minutes "MM"), and the formats they stand
// for in the toolkit's notation (month "MM", minutes "mm").
const char *const kRuleTexts[]
    = { "yymmddHHMMSS", "yyyymmddHHMMSS", "yy-mm-dd-HH-MM-SS", "yyyy-mm-dd-HH-MM-SS" };
// Indexed by the same rule number as kRuleTexts, so the two arrays must keep the same order and
// length. With the clock at 09:05:07, rule 2 ends in "-09-05-07" and rule 0 in "090507".
const char *const kStampFormats[]
    = { "yyMMddHHmmss", "yyyyMMddHHmmss", "yy-MM-dd-HH-mm-ss", "yyyy-MM-dd-HH-mm-ss" };
// Must equal the length of both arrays above, since it is the bound checked before kStampFormats
// is indexed.
constexpr int kStampRules = 4;
// The box entry added right after the stamp texts, so its index is the number of those texts.
constexpr int kCounterRule = 4;

// Numbered names tried after the plain one before giving up: far more than any folder holds of
// one name, so that a folder filled by some other program cannot keep the search going.
constexpr int kMaxDuplicates = 100000;

// Clamps a stored value to the entries the box has: in a box of five, 9 selects entry 4 and -1
// selects entry 0. The box must already be filled, because the upper bound is taken from its
// count.
void setBoxIndex(QComboBox *box, int index)
{
    box->setCurrentIndex(qBound(0, index, box->count() - 1));
}

} // namespace

GkSavePanel::GkSavePanel(bool withChoice, QWidget *parent)
    : QWidget(parent)
    , m_bWithChoice(withChoice)
{
    // The controls are created and filled before any signal is connected. Filling a box changes
    // its current index, and a connected slot would store that index and read buttons that do not
    // exist yet.
    createControls();
    layOutControls();

    connect(m_pSubPath,
            QOverload<int>::of(&QComboBox::currentIndexChanged),
            this,
            &GkSavePanel::onCurSubPathChanged);
    connect(m_pRules,
            QOverload<int>::of(&QComboBox::currentIndexChanged),
            this,
            &GkSavePanel::onCurRulesChanged);
    connect(m_pType,
            QOverload<int>::of(&QComboBox::currentIndexChanged),
            this,
            &GkSavePanel::onCurTypeChanged);
    connect(m_pPrefix, &QLineEdit::textChanged, this, &GkSavePanel::onCurPrefixChanged);
    connect(m_pBrowse, &QPushButton::clicked, this, &GkSavePanel::onBrowsePath);
    // Connected to clicked, which only the user's action emits. setImageMode calls setChecked on
    // these buttons, and that does not emit clicked, so the slots are not entered again.
    connect(m_pImage, &QRadioButton::clicked, this, &GkSavePanel::onImageClicked);
    connect(m_pVideo, &QRadioButton::clicked, this, &GkSavePanel::onVideoClicked);
}

void GkSavePanel::createControls()
{
    // Named so that tests and style sheets can find them.
    m_pPath = new QLineEdit(this);
    m_pPath->setObjectName("path");
    m_pPath->setEnabled(false);
    m_pPath->setText(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    m_pBrowse = new QPushButton("...", this);
    m_pBrowse->setObjectName("browse");
    m_pBrowse->setFocusPolicy(Qt::NoFocus);

    m_pSubPath = new QComboBox(this);
    m_pSubPath->setObjectName("subPath");
    // The order of the entries is the meaning of the stored subPath number and must match the
    // cases in getSubPathString.
    m_pSubPath->addItem(gkText("ids_none"));
    m_pSubPath->addItem(gkText("ids_date") + "(YYMMDD)");
    m_pSubPath->addItem(gkText("ids_year") + "(YYYY)\\" + gkText("ids_month") + "(MM)\\"
                        + gkText("ids_day") + "(DD)");

    m_pRules = new QComboBox(this);
    m_pRules->setObjectName("rules");
    for (const char *text : kRuleTexts) {
        m_pRules->addItem(QString::fromLatin1(text));
    }
    m_pRules->addItem(gkText("ids_nameformatnnnn"));
    m_pRules->setCurrentIndex(kCounterRule);

    m_pPrefix = new QLineEdit(this);
    m_pPrefix->setObjectName("prefix");
    m_pType = new QComboBox(this);
    m_pType->setObjectName("type");
    // Needs only the stored image block, so it can run here although m_pImage is not created until
    // below.
    fillTypeBox(false);

    m_pImage = new QRadioButton(gkText("ids_quicksave"), this);
    m_pImage->setObjectName("image");
    m_pImage->setChecked(true);
    m_pVideo = new QRadioButton(gkText("ids_record"), this);
    m_pVideo->setObjectName("video");

    // Placeholder text, replaced the first time updateExampleLabel runs.
    m_pExample = new QLabel("0001.png", this);
    m_pExample->setObjectName("example");
    m_pExample->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void GkSavePanel::layOutControls()
{
    auto *folderBox = new QGroupBox(gkText("IDD_AUTO.dir"), this);
    auto *folderGrid = new QGridLayout(folderBox);
    folderGrid->setContentsMargins(5, 5, 5, 5);
    folderGrid->addWidget(new QLabel(gkText("IDD_AUTO.base"), folderBox), 0, 0);
    folderGrid->addWidget(m_pPath, 0, 1);
    folderGrid->addWidget(m_pBrowse, 0, 2);
    folderGrid->addWidget(new QLabel(gkText("IDD_AUTO.sub"), folderBox), 1, 0);
    folderGrid->addWidget(m_pSubPath, 1, 1, 1, 2);

    auto *fileBox = new QGroupBox(gkText("ids_file"), this);
    auto *fileGrid = new QGridLayout(fileBox);
    fileGrid->setContentsMargins(5, 5, 5, 5);
    fileGrid->addWidget(new QLabel(gkText("IDD_AUTO.for"), fileBox), 0, 0);
    fileGrid->addWidget(m_pRules, 0, 1);
    fileGrid->addWidget(new QLabel(gkText("IDD_AUTO.pre"), fileBox), 1, 0);
    fileGrid->addWidget(m_pPrefix, 1, 1);
    fileGrid->addWidget(new QLabel(gkText("IDD_AUTO.type"), fileBox), 2, 0);
    fileGrid->addWidget(m_pType, 2, 1);

    auto *layout = new QVBoxLayout(this);
    if (m_bWithChoice) {
        layout->addStretch();
        // Both buttons stay direct children of this panel, and radio buttons with the same parent
        // exclude each other. Moving one into a group box would end that.
        layout->addWidget(m_pImage);
        layout->addWidget(m_pVideo);
    } else {
        // Hidden but still created, because isVideoShown and setImageMode use the buttons in
        // either form of the page.
        m_pImage->hide();
        m_pVideo->hide();
    }
    layout->addStretch(1);
    layout->addWidget(folderBox);
    layout->addStretch(2);
    layout->addWidget(fileBox);
    layout->addStretch(2);
    layout->addWidget(m_pExample);
    layout->addStretch(1);
}

void GkSavePanel::setParams(SSParam params)
{
    m_image = { params.imagePath,
                params.imageSubPath,
                params.imagePrefix,
                params.imageRules,
                params.imageType };
    m_video = { params.videoPath,
                params.videoSubPath,
                params.videoPrefix,
                params.videoRules,
                params.videoType };
    // Redisplays the side already selected, so loading new values does not switch between image
    // and video. The counter is left as it is.
    setImageMode(m_pImage->isChecked());
}

SSParam GkSavePanel::getParams() const
{
    SSParam p;
    p.imagePath = m_image.path;
    p.imageSubPath = m_image.subPath;
    p.imagePrefix = m_image.prefix;
    p.imageRules = m_image.rules;
    p.imageType = m_image.type;
    p.videoPath = m_video.path;
    p.videoSubPath = m_video.subPath;
    p.videoPrefix = m_video.prefix;
    p.videoRules = m_video.rules;
    p.videoType = m_video.type;
    return p;
}

// Builds the name in steps: base folder plus dated subfolder, then prefix plus stamp, then
// extension and duplicate number from fixDuplicate. Under the counter rule each call that gets
// past the folder check uses up a number, so it is not a plain query.
QString GkSavePanel::getFileName(bool video)
{
    const Block &b = block(video);
    // Without a base folder the name would land at the root of the file system.
    if (b.path.isEmpty()) {
        return QString();
    }
    const QString path = getPath(video);
    // mkpath also creates missing parent folders and succeeds when the folder is already there.
    // The second test makes sure that what now stands at the path is a folder.
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir()) {
        return QString();
    }
    // Stays empty for a rule outside 0 to 4, and the name is then the prefix alone.
    QString stamp;
    if (b.rules >= 0 && b.rules < kStampRules) {
        stamp = m_clock().toString(QString::fromLatin1(kStampFormats[b.rules]));
    } else if (b.rules == kCounterRule) {
        // Incremented before use, so the first number of a panel is 0001. Four digits is a minimum
        // width: 9999 is followed by 10000. The number stays used even if fixDuplicate then finds
        // no free name.
        stamp = QString::asprintf("%04d", ++m_iCounter);
    }
    return fixDuplicate(video, path + "/" + b.prefix + stamp);
}

void GkSavePanel::setImageMode(bool image)
{
    // The buttons follow, so that the field slots always store into the block the fields show.
    image = image || !m_bWithChoice;
    // Checking one button unchecks the other, and Qt ignores unchecking the checked button of an
    // exclusive pair. Setting both therefore gives the right state in either direction.
    m_pImage->setChecked(image);
    m_pVideo->setChecked(!image);

    // Out-of-range rules stay in the block; the boxes only show the nearest entry.
    const Block &b = block(!image);
    {
        // Without the blockers, showing a clamped value would store it: rules 9 selects entry 4,
        // and onCurRulesChanged would then overwrite the 9 that getParams has to return.
        const QSignalBlocker prefixBlocker(m_pPrefix);
        const QSignalBlocker subPathBlocker(m_pSubPath);
        const QSignalBlocker rulesBlocker(m_pRules);
        m_pPath->setText(b.path);
        m_pPrefix->setText(b.prefix);
        setBoxIndex(m_pSubPath, b.subPath);
        setBoxIndex(m_pRules, b.rules);
    }
    // Refilled on every switch because the two sides offer different types; it blocks the box's
    // signals itself.
    fillTypeBox(!image);
    updateExampleLabel();
}

void GkSavePanel::setClock(std::function<QDateTime()> clock)
{
    // An empty function restores the system time, since calling an empty std::function throws. The
    // example text keeps the old time until its next refresh.
    m_clock = clock ? std::move(clock) : std::function<QDateTime()>(&QDateTime::currentDateTime);
}

void GkSavePanel::onImageClicked(bool on)
{
    setImageMode(on);
}

void GkSavePanel::onVideoClicked(bool on)
{
    setImageMode(!on);
}

void GkSavePanel::onCurSubPathChanged(int index)
{
    shownBlock().subPath = index;
    updateExampleLabel();
}

void GkSavePanel::onCurRulesChanged(int index)
{
    shownBlock().rules = index;
    updateExampleLabel();
}

void GkSavePanel::onCurTypeChanged(int index)
{
    shownBlock().type = index;
    updateExampleLabel();
}

void GkSavePanel::onCurPrefixChanged(QString text)
{
    shownBlock().prefix = text;
    updateExampleLabel();
}

void GkSavePanel::onBrowsePath()
{
    // The path field is disabled for typing, so this dialog is the user's one way to change the
    // base folder.
    QString start = m_pPath->text();
    if (start.isEmpty()) {
        start = QStandardPaths::writableLocation(isVideoShown() ? QStandardPaths::MoviesLocation
                                                                : QStandardPaths::PicturesLocation);
    }
    // A folder that has gone since: start from the nearest one above it that still exists.
    while (!QFileInfo(start).isDir()) {
        const QString up = QFileInfo(start).absolutePath();
        if (up == start) {
            break;
        }
        start = up;
    }
    const QString chosen
        = QFileDialog::getExistingDirectory(this, QString(), start, QFileDialog::ShowDirsOnly);
    // A cancelled dialog returns an empty string, and the stored folder is then kept.
    if (!chosen.isEmpty()) {
        m_pPath->setText(chosen);
        shownBlock().path = chosen;
    }
    updateExampleLabel();
}

// The image button is the single record of which block is on show; shownBlock and the example text
// both depend on it.
bool GkSavePanel::isVideoShown() const
{
    return !m_pImage->isChecked();
}

QString GkSavePanel::getPath(bool video) const
{
    const Block &b = block(video);
    return b.path + getSubPathString(b.subPath);
}

QString GkSavePanel::getSubPathString(int rule) const
{
    switch (rule) {
    case 1:
        return "/" + m_clock().toString("yyMMdd");
    case 2: {
        // Read once, so that all parts of the path come from the same moment even when the date
        // changes during the call.
        const QDateTime now = m_clock();
        return "/" + now.toString("yy") + "/" + now.toString("MM") + "/" + now.toString("dd");
    }
    default:
        return QString();
    }
}

QString GkSavePanel::getRuleString(int rule) const
{
    if (rule >= 0 && rule < kStampRules) {
        return m_clock().toString(QString::fromLatin1(kStampFormats[rule]));
    }
    // The example shows the counter without using it up.
    return "0001";
}

QString GkSavePanel::getTypeString(int type)
{
    switch (type) {
    case 1:
        return ".png";
    case 2:
        return ".tif";
    // Covers type 0 and every unknown number.
    default:
        return ".jpg";
    }
}

QString GkSavePanel::appendSuffix(bool video, QString name) const
{
    // Videos always get ".mp4", whatever type number is stored for them.
    return name + (video ? QStringLiteral(".mp4") : getTypeString(m_image.type));
}

// Tests the complete name, extension included, so "a.png" does not block "a.jpg". The number goes
// before the extension: if "a.jpg" and "a(1).jpg" exist, the result is "a(2).jpg". After
// "(100000)" is found taken too, it returns an empty string.
QString GkSavePanel::fixDuplicate(bool video, QString base) const
{
    QString candidate = appendSuffix(video, base);
    for (int n = 1; QFileInfo::exists(candidate); ++n) {
        if (n > kMaxDuplicates) {
            return QString();
        }
        candidate = appendSuffix(video, base + "(" + QString::number(n) + ")");
    }
    return candidate;
}

// Composes the name from the same helpers as getFileName but creates no folder and looks for no
// duplicates, so it can run on every keystroke in the prefix field.
void GkSavePanel::updateExampleLabel()
{
    const bool video = isVideoShown();
    const Block &b = block(video);
    m_pExample->setText(
        appendSuffix(video, getPath(video) + "/" + b.prefix + getRuleString(b.rules)));
}

void GkSavePanel::fillTypeBox(bool video)
{
    // clear and addItem both change the current index, to -1 and then 0. Unblocked,
    // onCurTypeChanged would store these over the type that is read back below.
    const QSignalBlocker blocker(m_pType);
    m_pType->clear();
    if (video) {
        m_pType->addItem("mp4");
    } else {
        m_pType->addItems({ "jpg", "png", "tif" });
    }
    setBoxIndex(m_pType, block(video).type);
    // With a single entry there is nothing to choose, so the box is disabled for videos.
    m_pType->setEnabled(m_pType->count() > 1);
}
