#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

class QKeyEvent;
class QLineEdit;

// Draws every cell of a correction-coefficient table and carries its in-place editor. The
// header row is a plain fixed cell; a value cell gets its own font and background and a frame
// one pixel inside it that turns blue on the cell with the focus. The window's table handlers
// see the editor's keys before the usual editing keys do, and every text the editor writes into
// its cell.
class CoefficientGridDelegate : public QStyledItemDelegate {
public:
    enum class Kind {
        AdcOrDac, // column 0 is a label cell, columns 1 and 2 hold the coefficients
        Current, // columns 0 and 1 hold the coefficients
    };

    CoefficientGridDelegate(Kind kind, QObject *parent);

    // A key in the open editor; true when the handler consumed it.
    std::function<bool(QKeyEvent *)> EditorKey;
    // The editor opens on `index`.
    std::function<void(const QModelIndex &index)> EditorOpened;
    // The editor's text goes into the cell: at every change and once more when it closes.
    std::function<void(const QModelIndex &index, const QString &text)> TextWritten;

    // The open editor, if any.
    QLineEdit *Editor() const;
    // Writes the editor's text into its cell and closes it.
    void CloseEditor();

    // Colours of the drawing.
    static const QColor LabelCellColor;
    static const QColor LabelRow3Color;
    static const QColor ValueRow3Color;
    static const QColor FocusFrameColor;
    static const QColor LabelTextColor;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const Kind TableKind;
    mutable QPointer<QLineEdit> FEditor;
    mutable QPersistentModelIndex EditorIndex;
};
