#pragma once

#include <QColor>
#include <QPushButton>

// A push button whose caption colour changes without a change of its palette. The style keeps
// the painted face of a button in a pixmap cache under a key that includes the palette, and a
// palette changed at every START and STOP gave a new face each time that the cache then held:
// the program grew with every run. Here the face is painted with the button's own palette,
// which stays put, and only the caption takes the colour.
class TCaptionButton : public QPushButton {
    Q_OBJECT

public:
    explicit TCaptionButton(QWidget *parent = nullptr);

    // The caption's colour while the button is enabled; a disabled button keeps the style's
    // greyed caption. An invalid colour gives the palette's button text.
    void setCaptionColor(const QColor &color);
    QColor captionColor() const;

    // A caption spaced out letter by letter ("С   Т   А   Р   Т") as a screen reader should say
    // it, one word ("Старт"); any other caption as it is.
    static QString SpokenCaption(const QString &caption);
    // The caption, and the same as the accessible name.
    void setCaption(const QString &caption);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor CaptionColor;
};
