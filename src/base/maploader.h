// The language table: every text the user sees, looked up by key, read once at start from the
// language files in the folder "i18n" beside the executable.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QLocale;

struct tagLanguage
{
    const char *code; // file name without ".xml"
    const wchar_t *name; // shown in the options dialog
};

extern const tagLanguage g_langarr[15];
extern int g_langcnt;

class MapLoader
{
public:
    MapLoader();
    ~MapLoader();
    MapLoader(const MapLoader &) = delete;
    MapLoader &operator=(const MapLoader &) = delete;

    // Reads the files of the language code from "i18n" beside the executable: the language's own
    // file, then English for every key it lacks.
    void init(const QString &code);
    // The same from another folder (tests).
    void init(const QString &code, const QString &folder);
    // Reads one file. With fill, a key already present keeps its text.
    void loadXML(const QString &path, bool fill);
    void insert(const QString &key, const QString &text, bool fill);
    // The text of a key, or an empty text when the key is absent; callers only read it.
    QString &value(const char *key);

    QStringList keys() const { return m_map.keys(); }

    // The language code that a system locale stands for, when no language has been chosen yet.
    static QString languageForLocale(const QLocale &locale);

private:
    QMap<QString, QString> m_map;
};

extern MapLoader *g_ml;

// The text of a language key in the run's language; empty before the table is loaded or for a
// key it lacks.
QString gkText(const char *key);

// A translated text with its placeholders (e.g. "%d" or "%s") replaced by the values, left to
// right, as plain text: the text is never used as a format, so a translation with fewer
// placeholders drops the extra values and one with more keeps the rest literally.
QString fillPlaceholders(const QString &text, const QString &placeholder,
                         const QStringList &values);
