// Acts on the modal windows that a step of a test opens. A modal window runs its own event loop,
// in which the watcher's timer finds it; the watcher stops with its scope, so a step that opens
// nothing leaves no timer behind.
#pragma once

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>

#include <functional>

#include "gkmessagebox.h"
#include "gkmessagebutton.h"

class ModalWatch : public QObject
{
public:
    explicit ModalWatch(std::function<void(QWidget *)> act)
        : m_act(std::move(act))
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            QWidget *window = QApplication::activeModalWidget();
            if (!window || window == m_last) {
                return;
            }
            m_last = window;
            ++seen;
            m_act(window);
        });
        m_timer.start();
    }

    int seen = 0;

private:
    std::function<void(QWidget *)> m_act;
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// The text of a message box as the user reads it.
inline QString messageText(QWidget *box)
{
    const QLabel *label = box->findChild<QLabel *>();
    if (!label) {
        return QString();
    }
    QTextDocument shown;
    if (Qt::mightBeRichText(label->text())) {
        shown.setHtml(label->text());
    } else {
        shown.setPlainText(label->text());
    }
    return shown.toPlainText();
}

// Presses the button of a message box that answers the bit.
inline void pressMessageButton(QWidget *box, unsigned bit)
{
    for (GkMessageButton *button : box->findChildren<GkMessageButton *>()) {
        if (button->m_uFlag == bit) {
            button->click();
            return;
        }
    }
}

// Answers every message box with one button and keeps what they said.
class MessageWatch : public ModalWatch
{
public:
    explicit MessageWatch(unsigned answer = MSG_OK)
        : ModalWatch([this, answer](QWidget *window) {
            texts << messageText(window);
            if (qobject_cast<GkMessageBox *>(window)) {
                pressMessageButton(window, answer);
            } else {
                window->close();
            }
        })
    { }

    QStringList texts;
};
