// The tracker the blend refines positions with, loaded from OpenCV's video module when first
// called: it must find the module the linker names and answer exactly as the module's function
// called directly.
#include <QtTest>

#include "blendkit.h"
#include "gkopticalflow.h"

#include <opencv2/video/tracking.hpp>

#include <dlfcn.h>

class TstGkOpticalFlow : public QObject
{
    Q_OBJECT

private slots:
    void loadsTheLinkedModule();
    void sameAsDirectCall_data();
    void sameAsDirectCall();
};

void TstGkOpticalFlow::loadsTheLinkedModule()
{
    // This test links the module itself (for the direct calls below), so what it checks is that
    // the name the engine loads is the one the linker gave: already there, not loaded again.
    void *linked = dlopen(GK_OPENCV_VIDEO_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    QVERIFY2(linked, GK_OPENCV_VIDEO_LIBRARY);
    dlclose(linked);
    QVERIFY2(CGkOpticalFlow::available(), CGkOpticalFlow::error().c_str());
    QVERIFY(CGkOpticalFlow::error().empty());
}

void TstGkOpticalFlow::sameAsDirectCall_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("flags");
    QTest::addRow("still") << 0 << 0 << 0;
    QTest::addRow("shiftedRightUp") << 3 << -2 << 0;
    QTest::addRow("shiftedFar") << -11 << 7 << 0;
    QTest::addRow("withEigenErrors") << 2 << 5 << int(cv::OPTFLOW_LK_GET_MIN_EIGENVALS);
}

void TstGkOpticalFlow::sameAsDirectCall()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, flags);
    cv::Mat colour = blendkit::texture(cv::Size(200, 160), 5);
    cv::Mat a;
    cv::cvtColor(colour, a, cv::COLOR_RGB2GRAY);
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
    cv::Mat b;
    cv::warpAffine(a, b, shift, a.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(a, corners, 30, 0.01, 10, cv::noArray(), 3, false, 0.04);
    QVERIFY(corners.size() >= 11);

    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
    std::vector<cv::Point2f> nextDirect, nextLoaded;
    std::vector<uchar> statusDirect, statusLoaded;
    std::vector<float> errorDirect, errorLoaded;
    cv::calcOpticalFlowPyrLK(a,
                             b,
                             corners,
                             nextDirect,
                             statusDirect,
                             errorDirect,
                             cv::Size(21, 21),
                             3,
                             criteria,
                             flags,
                             1e-4);
    QVERIFY(CGkOpticalFlow::track(a,
                                  b,
                                  corners,
                                  nextLoaded,
                                  statusLoaded,
                                  errorLoaded,
                                  cv::Size(21, 21),
                                  3,
                                  criteria,
                                  flags,
                                  1e-4));
    QCOMPARE(nextLoaded, nextDirect);
    QCOMPARE(statusLoaded, statusDirect);
    QCOMPARE(errorLoaded, errorDirect);
    // And it tracked: most corners found where the shift put them.
    int near = 0;
    for (size_t i = 0; i < corners.size(); ++i) {
        const cv::Point2f moved = corners[i] + cv::Point2f(float(dx), float(dy));
        near += statusLoaded[i] && cv::norm(nextLoaded[i] - moved) < 0.5;
    }
    QVERIFY2(near * 2 > int(corners.size()), qPrintable(QString::number(near)));
}

QTEST_GUILESS_MAIN(TstGkOpticalFlow)
#include "tst_gkopticalflow.moc"
