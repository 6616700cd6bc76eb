// One entry of the camera list, drawn as a link; the placeholder shown when no camera is found is
// plain text and cannot be clicked.
#pragma once

#include <QLabel>

class GkLabel : public QLabel
{
    Q_OBJECT

public:
    GkLabel(const QString &text, int kind, int index, QWidget *parent = nullptr);

    int kind() const { return m_iKind; }
    int index() const { return m_iIndex; }

signals:
    // The entry at index (its position in the camera list) was clicked.
    void onCamClicked(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool isPlaceholder() const;

    int m_iKind = 0;
    int m_iIndex = 0;
};
