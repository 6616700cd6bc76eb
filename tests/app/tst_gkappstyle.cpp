// The application's style: the tool bars' extension arrows it keeps are the base style's, for
// each layout direction, whichever direction was asked for first; other icons pass through.
#include <QStyleFactory>
#include <QStyleOption>
#include <QtTest>

#include "gkappstyle.h"

class TstGkAppStyle : public QObject
{
    Q_OBJECT

private slots:
    void sameIconsAsTheBaseStyle_data();
    void sameIconsAsTheBaseStyle();
};

namespace {

QImage picture(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage();
}

} // namespace

void TstGkAppStyle::sameIconsAsTheBaseStyle_data()
{
    QTest::addColumn<int>("pixmap");
    QTest::addColumn<int>("direction");

    QTest::addRow("horizontalLeftToRight")
        << int(QStyle::SP_ToolBarHorizontalExtensionButton) << int(Qt::LeftToRight);
    QTest::addRow("horizontalRightToLeft")
        << int(QStyle::SP_ToolBarHorizontalExtensionButton) << int(Qt::RightToLeft);
    QTest::addRow("verticalLeftToRight")
        << int(QStyle::SP_ToolBarVerticalExtensionButton) << int(Qt::LeftToRight);
    QTest::addRow("verticalRightToLeft")
        << int(QStyle::SP_ToolBarVerticalExtensionButton) << int(Qt::RightToLeft);
    QTest::addRow("otherIcon") << int(QStyle::SP_TitleBarCloseButton) << int(Qt::RightToLeft);
}

void TstGkAppStyle::sameIconsAsTheBaseStyle()
{
    QFETCH(int, pixmap);
    QFETCH(int, direction);
    const auto sp = static_cast<QStyle::StandardPixmap>(pixmap);

    GkAppStyle style;
    QScopedPointer<QStyle> base(QStyleFactory::create(style.baseStyle()->objectName()));
    QVERIFY(base);
    QStyleOption asked;
    asked.direction = static_cast<Qt::LayoutDirection>(direction);
    QStyleOption other;
    other.direction = asked.direction == Qt::LeftToRight ? Qt::RightToLeft : Qt::LeftToRight;

    // The other direction first: its arrow must not be handed out for this one.
    style.standardIcon(sp, &other);
    const QIcon first = style.standardIcon(sp, &asked);
    const QIcon again = style.standardIcon(sp, &asked);
    const QImage expected = picture(base->standardIcon(sp, &asked));
    QVERIFY(!expected.isNull());
    QCOMPARE(picture(first), expected);
    QCOMPARE(picture(again), expected);
    QCOMPARE(picture(style.standardIcon(sp, &other)), picture(base->standardIcon(sp, &other)));
}

QTEST_MAIN(TstGkAppStyle)
#include "tst_gkappstyle.moc"
