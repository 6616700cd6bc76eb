// The settings page of the naming rules of files written without asking, and the maker of those
// names: it creates the folders, stamps the name with the time or a counter, adds the extension
// and steps around files that already exist.
#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>

#include "ssparam.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class GkSavePanel : public QWidget
{
    Q_OBJECT

public:
    // withChoice shows the image and video buttons; without them the page always shows and edits
    // the image rules.
    explicit GkSavePanel(bool withChoice, QWidget *parent = nullptr);

    // Values out of range are kept as they are: the boxes show the nearest entry, the names follow
    // the rules for an unknown value.
    void setParams(SSParam params);
    SSParam getParams() const;
    // The next name under the video or the image rules; empty when its folder cannot be made or
    // no free name is found. Makes the folders, writes no file.
    QString getFileName(bool video);
    void setImageMode(bool image);
    // Where every date that goes into a name is read from.
    void setClock(std::function<QDateTime()> clock);

public slots:
    void onImageClicked(bool on);
    void onVideoClicked(bool on);
    void onCurSubPathChanged(int index);
    void onCurRulesChanged(int index);
    void onCurTypeChanged(int index);
    void onCurPrefixChanged(QString text);
    void onBrowsePath();

private:
    struct Block
    {
        QString path;
        int subPath = 0;
        QString prefix;
        int rules = 4;
        int type = 0;
    };

    void createControls();
    // The image and video buttons only with the choice.
    void layOutControls();
    bool isVideoShown() const;
    Block &shownBlock() { return isVideoShown() ? m_video : m_image; }
    const Block &block(bool video) const { return video ? m_video : m_image; }

    QString getPath(bool video) const;
    QString getSubPathString(int rule) const;
    QString getRuleString(int rule) const;
    static QString getTypeString(int type);
    QString appendSuffix(bool video, QString name) const;
    QString fixDuplicate(bool video, QString base) const;
    void updateExampleLabel();
    void fillTypeBox(bool video);

    bool m_bWithChoice = true;
    Block m_image;
    Block m_video;
    int m_iCounter = 0; // shared by images and videos
    std::function<QDateTime()> m_clock = &QDateTime::currentDateTime;

    QLineEdit *m_pPath = nullptr;
    QPushButton *m_pBrowse = nullptr;
    QComboBox *m_pSubPath = nullptr;
    QComboBox *m_pRules = nullptr;
    QLineEdit *m_pPrefix = nullptr;
    QComboBox *m_pType = nullptr;
    QRadioButton *m_pImage = nullptr;
    QRadioButton *m_pVideo = nullptr;
    QLabel *m_pExample = nullptr;
};
