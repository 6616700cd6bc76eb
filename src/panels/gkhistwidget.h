// The drawing surface of the histogram panel: up to four curves over a 0 to 255 axis, and the
// low and high level markers of the shown channel, which the user drags.
#pragma once

#include <QWidget>

class GkHistWidget : public QWidget
{
    Q_OBJECT

public:
    explicit GkHistWidget(QWidget *parent = nullptr);

    // Four arrays of 256 bins: red, green, blue, grey. The colour arrays share one scale, the grey
    // array has its own, so that the highest bin of each reaches the top.
    void setHistogram(const float (*hist)[256]);
    // 0 red, 1 green, 2 blue, 3 red, green and blue together, 4 grey.
    void setHistogramChannel(unsigned char channel);
    // Four low and four high levels, red, green, blue, grey; emits nothing.
    void setLevel(const unsigned short *low, const unsigned short *high);

    unsigned char histogramChannel() const { return m_ucChannel; }
    unsigned short lowLevel(int array) const;
    unsigned short highLevel(int array) const;
    float bin(int array, int index) const;

signals:
    // Four low and four high levels; the arrays live only while the signal is delivered.
    void levelChanged(ushort *low, ushort *high);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum { LOW = 0, HIGH = 1 };

    // The pair the markers show and edit: in the merged colour view the blue pair stands for
    // all three colour pairs.
    int shownPair() const;
    bool nearLevel(int x, int level) const;
    // Moves the dragged marker to x; a marker dragged past the other one becomes that one.
    void dragTo(int x, int which);
    void emitLevels();

    bool m_bDragLow = false;
    bool m_bDragHigh = false;
    unsigned char m_ucChannel = 0;
    unsigned short m_usLevel[4][2] = { { 0, 255 }, { 0, 255 }, { 0, 255 }, { 0, 255 } };
    float m_fHist[4][256] = {};
};
