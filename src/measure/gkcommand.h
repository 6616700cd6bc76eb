// The undoable edits of a canvas's measurement overlays. Each command records the value it
// restores when it is made and changes the shapes only through the manager's direct operations,
// so that the canvas and the results table follow undo and redo as they follow the edit.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QUndoCommand>

#include "measuretypes.h"

class GkMeasureManager;
class GkShape;

class GkCommand : public QUndoCommand
{
public:
    GkCommand(GkMeasureManager *manager, GkShape *shape, QUndoCommand *parent = nullptr);
    GkCommand(GkMeasureManager *manager,
              QList<GkShape *> const &shapes,
              QUndoCommand *parent = nullptr);
    // Never deletes a shape: it only tells the manager that it no longer refers to its shapes,
    // so that one removed from the list can be freed once nothing can bring it back.
    ~GkCommand() override;

    void undo() override = 0;
    void redo() override = 0;

    GkMeasureManager *m_manager = nullptr;
    GkShape *m_shape = nullptr;
    QList<GkShape *> m_shapes;
};

class AddShapeCommand : public GkCommand
{
public:
    AddShapeCommand(GkMeasureManager *manager, GkShape *shape, QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;
};

class RemoveShapeCommand : public GkCommand
{
public:
    RemoveShapeCommand(GkMeasureManager *manager,
                       GkShape *shape,
                       int index,
                       QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

    int m_index = -1;
};

class AddAllShapesCommand : public GkCommand
{
public:
    AddAllShapesCommand(GkMeasureManager *manager,
                        QList<GkShape *> const &shapes,
                        QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;
};

class RemoveAllShapesCommand : public GkCommand
{
public:
    RemoveAllShapesCommand(GkMeasureManager *manager,
                           QList<GkShape *> const &shapes,
                           QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;
};

class SetVisibleCommand : public GkCommand
{
public:
    SetVisibleCommand(GkMeasureManager *manager,
                      GkShape *shape,
                      bool visible,
                      QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

    bool m_old = true;
    bool m_new = true;
};

class SetLockCommand : public GkCommand
{
public:
    SetLockCommand(GkMeasureManager *manager,
                   GkShape *shape,
                   bool lock,
                   QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

    bool m_old = false;
    bool m_new = false;
};

class SetNameCommand : public GkCommand
{
public:
    SetNameCommand(GkMeasureManager *manager,
                   GkShape *shape,
                   QString const &name,
                   QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

    QString m_old;
    QString m_new;
};

class SetColorCommand : public GkCommand
{
public:
    SetColorCommand(GkMeasureManager *manager,
                    GkShape *shape,
                    QColor const &color,
                    QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

    QColor m_old;
    QColor m_new;
};

class SetWidthCommand : public GkCommand
{
public:
    SetWidthCommand(GkMeasureManager *manager,
                    GkShape *shape,
                    int width,
                    QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

    int m_old = 0;
    int m_new = 0;
};

class SetStyleCommand : public GkCommand
{
public:
    SetStyleCommand(GkMeasureManager *manager,
                    GkShape *shape,
                    ePenStyle style,
                    QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

    ePenStyle m_old = PS_SOLID;
    ePenStyle m_new = PS_SOLID;
};

class SetTextCommand : public GkCommand
{
public:
    SetTextCommand(GkMeasureManager *manager,
                   GkShape *shape,
                   QString const &text,
                   QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

    QString m_old;
    QString m_new;
};

class SetPtsCommand : public GkCommand
{
public:
    // Undo restores the shape's backed-up points and label offset (backupPts before the edit).
    SetPtsCommand(GkMeasureManager *manager,
                  GkShape *shape,
                  QList<QPointF> const &pts,
                  QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

    QList<QPointF> m_old;
    QList<QPointF> m_new;
    QPointF m_oldLabelDiff;
    QPointF m_newLabelDiff;
};

class SetLabelDiffCommand : public GkCommand
{
public:
    // Undo restores the manager's label offset saved when the label drag started.
    SetLabelDiffCommand(GkMeasureManager *manager,
                        GkShape *shape,
                        QPointF const &diff,
                        QUndoCommand *parent = nullptr);
    void undo() override;
    void redo() override;

    QPointF m_old;
    QPointF m_new;
};
