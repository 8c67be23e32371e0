/*
 * Keeps a tool button inside the right end of a line edit and forwards its clicks as
 * buttonClicked. Keys that press the button are caught in two places: on the button, through an
 * event filter installed on it, and on the edit itself. A resize moves the button and reserves a
 * right text margin, so typed text never runs under it.
 */
#include "ButtonEdit.h"

#include <QKeyEvent>
#include <QStyle>
#include <QToolButton>

ButtonEdit::ButtonEdit(QWidget *parent) : QLineEdit(parent), m_button(new QToolButton(this))
{
    m_button->setObjectName(QStringLiteral("ellipsis"));
    m_button->setText(QStringLiteral("…"));
    m_button->setCursor(Qt::ArrowCursor);
    // Reached by Tab right after its edit, pressed by Space or Enter.
    m_button->setFocusPolicy(Qt::TabFocus);
    m_button->setToolTip(QStringLiteral("Выбрать файл"));
    // The button itself answers Space; this filter adds Return and Enter.
    m_button->installEventFilter(this);
    setTabOrder(this, m_button);
    connect(m_button, &QToolButton::clicked, this, &ButtonEdit::buttonClicked);
}

bool ButtonEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_button->click();
            // Consumed, so the key goes no further once it has pressed the button.
            return true;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

void ButtonEdit::keyPressEvent(QKeyEvent *event)
{
    // F4 or Alt+Down opens the chooser from the edit itself, as in a drop-down.
    if (event->key() == Qt::Key_F4
        || (event->key() == Qt::Key_Down && event->modifiers().testFlag(Qt::AltModifier))) {
        m_button->click();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ButtonEdit::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    // The button is a square set 2 pixels in from the top, bottom and right. At a height of 24 its
    // side is 20, it sits at x = width − 22, and the right text margin is 22.
    const int side = height() - 4;
    m_button->setGeometry(width() - side - 2, 2, side, side);
    setTextMargins(0, 0, side + 2, 0);
}

void ButtonEdit::focusInEvent(QFocusEvent *event)
{
    QPalette p = palette();
    // The background takes the palette's tooltip colour only while the edit has the focus;
    // focusOutEvent restores the default palette.
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    setPalette(p);
    QLineEdit::focusInEvent(event);
}

void ButtonEdit::focusOutEvent(QFocusEvent *event)
{
    setPalette(QPalette());
    QLineEdit::focusOutEvent(event);
}
