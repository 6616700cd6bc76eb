/*
 * Keeps the interface texts in one table, filled from XML language files and looked up by key
 * through the global g_ml. init() loads the chosen language first and then English for the keys
 * still missing. loadXML collects a file's entries and passes them to insert() only after the
 * parser has reached the end without error. Before a MapLoader exists, and after it is destroyed,
 * gkText returns empty texts. The remaining functions choose a language code for a locale and put
 * values into a text.
 */
#include "maploader.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QVector>
#include <QXmlStreamReader>

MapLoader *g_ml = nullptr;

QString gkText(const char *key)
{
    return g_ml ? g_ml->value(key) : QString();
}
int g_langcnt = 0;

const tagLanguage g_langarr[15] = {
    { "en", L"English" },
    { "ca", L"Catalan (Català)" },
    { "fr", L"French (Français)" },
    { "de", L"German (Deutsch)" },
    { "id", L"Indonesian (Bahasa Indonesia)" },
    { "it", L"Italian (Italiano)" },
    { "ja", L"Japanese (日本語)" },
    { "ko", L"Korean (한국어)" },
    { "pl", L"Polish (Polski)" },
    { "ru", L"Russian (Русский)" },
    { "hans", L"Simplified Chinese (简体中文)" },
    { "es", L"Spanish (Español)" },
    { "th", L"Thai (ไทย)" },
    { "hant", L"Traditional Chinese (繁體中文)" },
    { "tr", L"Turkish (Türkçe)" },
};

namespace {

// Language files are small; anything far larger is not one and is not read.
constexpr qint64 kMaxFileBytes = 8 * 1024 * 1024;
// Limits what internal entities may expand to, so that a hostile file cannot exhaust memory.
constexpr int kEntityExpansionLimit = 4096;

struct Entry
{
    QString key;
    QString text;
};

} // namespace

MapLoader::MapLoader()
{
    // The object built last is the one that lookups use.
    g_ml = this;
}

MapLoader::~MapLoader()
{
    // A text looked up after the table is gone is empty, never read from freed memory.
    if (g_ml == this) {
        g_ml = nullptr;
    }
}

void MapLoader::init(const QString &code)
{
    init(code, QCoreApplication::applicationDirPath() + QStringLiteral("/i18n"));
}

void MapLoader::init(const QString &code, const QString &folder)
{
    // The order matters: this load overwrites, while the English one only fills gaps. A missing
    // file is skipped silently, so an unknown code ends up with the English texts.
    loadXML(folder + QLatin1Char('/') + code + QStringLiteral(".xml"), false);
    if (code != QLatin1String("en")) {
        loadXML(folder + QStringLiteral("/en.xml"), true);
    }
}

void MapLoader::loadXML(const QString &path, bool fill)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        return;
    }
    // Read without recursion and collected first: only a file that is well-formed to its end
    // enters the table.
    QXmlStreamReader xml(&file);
    xml.setEntityExpansionLimit(kEntityExpansionLimit);

    enum Section { All, String, Dialog, SectionCount };
    const QLatin1String names[SectionCount]
        = { QLatin1String("all"), QLatin1String("string"), QLatin1String("dialog") };
    // Only the first element of each section name counts. Its depth is -1 before it opens, its
    // nesting level while open, and -2 afterwards; since an element's depth is at least 1, neither
    // negative value can match one.
    bool seen[SectionCount] = { false, false, false };
    int sectionDepth[SectionCount] = { -1, -1, -1 }; // depth of the open first section, else -1
    // Entries are kept by section, so they enter the table in the order all, string, dialog,
    // whatever their order in the file.
    QVector<Entry> entries[SectionCount];
    int dlgDepth = -1; // depth of an open dlg group directly inside the first dialog
    QString dlgId;
    int depth = 0;

    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringRef name = xml.name();
            const QXmlStreamAttributes attributes = xml.attributes();
            for (int s = 0; s < SectionCount; ++s) {
                // Only direct children count: for a section at depth 2, a str at depth 3 is taken
                // and one at depth 4 is not.
                if (sectionDepth[s] >= 0 && depth == sectionDepth[s] + 1
                    && name == QLatin1String("str")) {
                    entries[s].append({ attributes.value(QLatin1String("id")).toString(),
                                        attributes.value(QLatin1String("val")).toString() });
                }
            }
            if (sectionDepth[Dialog] >= 0 && depth == sectionDepth[Dialog] + 1
                && name == QLatin1String("dlg")) {
                dlgDepth = depth;
                dlgId = attributes.value(QLatin1String("id")).toString();
            } else if (dlgDepth >= 0 && depth == dlgDepth + 1 && name == QLatin1String("str")) {
                // A text in a group gets the group's id as prefix: str "yes" in dlg
                // "IDD_PROMTSAVE" becomes IDD_PROMTSAVE.yes, the form in which the message box
                // asks for it.
                entries[Dialog].append(
                    { dlgId + QLatin1Char('.') + attributes.value(QLatin1String("id")).toString(),
                      attributes.value(QLatin1String("val")).toString() });
            }
            for (int s = 0; s < SectionCount; ++s) {
                if (!seen[s] && name == names[s]) {
                    seen[s] = true;
                    sectionDepth[s] = depth;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // Compared before depth is lowered, because the closing element still has the current
            // depth.
            if (depth == dlgDepth) {
                dlgDepth = -1;
            }
            for (int &d : sectionDepth) {
                if (d == depth) {
                    d = -2; // closed: no later element of the name counts
                }
            }
            --depth;
        }
    }
    // Also true for a file that breaks off early; the collected entries are then dropped and the
    // table stays as it was.
    if (xml.hasError()) {
        return;
    }
    for (const QVector<Entry> &section : entries) {
        for (const Entry &e : section) {
            insert(e.key, e.text, fill);
        }
    }
}

void MapLoader::insert(const QString &key, const QString &text, bool fill)
{
    // For a key that occurs twice in one file, the first text wins when filling and the last one
    // otherwise.
    if (fill && m_map.contains(key)) {
        return;
    }
    m_map.insert(key, text);
}

// Returns a reference into the table, so writing through it changes the text for later lookups.
// All unknown keys share one static string.
QString &MapLoader::value(const char *key)
{
    static QString empty;
    const auto it = m_map.find(QString::fromLocal8Bit(key));
    if (it == m_map.end()) {
        empty.clear(); // a caller may have written to it; it is always handed out empty
        return empty;
    }
    return it.value();
}

QString MapLoader::languageForLocale(const QLocale &locale)
{
    // The country matters only for Chinese: Taiwan gives hant, Singapore falls to hans. A language
    // not listed gives en.
    switch (locale.language()) {
    case QLocale::Catalan:
        return QStringLiteral("ca");
    case QLocale::Chinese:
        switch (locale.country()) {
        case QLocale::HongKong:
        case QLocale::Macau:
        case QLocale::Taiwan:
            return QStringLiteral("hant");
        default:
            return QStringLiteral("hans");
        }
    case QLocale::French:
        return QStringLiteral("fr");
    case QLocale::German:
        return QStringLiteral("de");
    case QLocale::Indonesian:
        return QStringLiteral("id");
    case QLocale::Japanese:
        return QStringLiteral("ja");
    case QLocale::Korean:
        return QStringLiteral("ko");
    case QLocale::Polish:
        return QStringLiteral("pl");
    case QLocale::Russian:
        return QStringLiteral("ru");
    case QLocale::Spanish:
        return QStringLiteral("es");
    case QLocale::Thai:
        return QStringLiteral("th");
    case QLocale::Turkish:
        return QStringLiteral("tr");
    default:
        return QStringLiteral("en");
    }
}

QString fillPlaceholders(const QString &text, const QString &placeholder,
                         const QStringList &values)
{
    // An empty placeholder would be found at every position, so the text is returned unchanged.
    if (placeholder.isEmpty()) {
        return text;
    }
    QString filled;
    int at = 0;
    // Each value replaces the next placeholder from the left: "%s of %s" with 3 and 7 gives "3 of
    // 7". Surplus values are ignored and surplus placeholders stay in the text.
    for (const QString &value : values) {
        const int found = text.indexOf(placeholder, at);
        if (found < 0) {
            break;
        }
        filled += text.mid(at, found - at) + value;
        // The search goes on in the original text behind the placeholder, so a "%s" inside an
        // inserted value, such as a file name, is not replaced in turn.
        at = found + placeholder.size();
    }
    return filled + text.mid(at);
}
