#pragma once

#include <QLineEdit>

class QToolButton;

// A text edit with one ellipsis button at its right end; pale yellow while it has the focus.
// The button is the next stop of Tab after the edit; F4 or Alt+Down in the edit presses it too.
class ButtonEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ButtonEdit(QWidget *parent = nullptr);
    QToolButton *button() const { return m_button; }

signals:
    void buttonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QToolButton *m_button;
};
