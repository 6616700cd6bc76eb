/*
 * Implements the undoable edits of measurement shapes as QUndoCommand classes. Each command stores
 * the state before and after an edit, and undo and redo hand one or the other to the manager's
 * underscore methods, which apply it. QUndoStack runs redo when a command is pushed, so
 * constructors only record and the caller need not apply the edit itself. Commands hold plain
 * shape pointers, kept usable by retaining the shapes for as long as the command exists.
 */
#include "gkcommand.h"

#include "gkmeasuremanager.h"
#include "gkshape.h"

GkCommand::GkCommand(GkMeasureManager *manager, GkShape *shape, QUndoCommand *parent)
    : QUndoCommand(parent)
    , m_manager(manager)
    , m_shape(shape)
{
    // Balanced by the release in the destructor. A removed shape can thus still be put back by
    // undo, as the same object that other commands on the stack point to.
    m_manager->retainShape(m_shape);
}

GkCommand::GkCommand(GkMeasureManager *manager,
                     QList<GkShape *> const &shapes,
                     QUndoCommand *parent)
    : QUndoCommand(parent)
    , m_manager(manager)
    , m_shapes(shapes)
{
    // Each entry is retained once, and the destructor walks the same list, so m_shapes must not
    // change in between.
    for (GkShape *s : m_shapes) {
        m_manager->retainShape(s);
    }
}

// Runs when the stack drops the command, for example when a new edit discards the undone ones. The
// manager must therefore outlive its commands.
GkCommand::~GkCommand()
{
    m_manager->releaseShape(m_shape);
    for (GkShape *s : m_shapes) {
        m_manager->releaseShape(s);
    }
}

AddShapeCommand::AddShapeCommand(GkMeasureManager *manager, GkShape *shape, QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
{ }

void AddShapeCommand::undo()
{
    m_manager->_rmShape(m_shape);
}

void AddShapeCommand::redo()
{
    // Redo after an undo adds the same object again, not a copy, so later commands for this shape
    // still find it.
    m_manager->_addShape(m_shape, -1);
}

// The index must be the shape's position before removal, because undo puts it back there.
RemoveShapeCommand::RemoveShapeCommand(GkMeasureManager *manager,
                                       GkShape *shape,
                                       int index,
                                       QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
    , m_index(index)
{ }

void RemoveShapeCommand::undo()
{
    m_manager->_addShape(m_shape, m_index);
}

void RemoveShapeCommand::redo()
{
    m_manager->_rmShape(m_shape);
}

AddAllShapesCommand::AddAllShapesCommand(GkMeasureManager *manager,
                                         QList<GkShape *> const &shapes,
                                         QUndoCommand *parent)
    : GkCommand(manager, shapes, parent)
{ }

void AddAllShapesCommand::undo()
{
    // Removal runs backwards, mirroring redo: shapes added as A, B, C are taken out as C, B, A.
    for (int i = m_shapes.size() - 1; i >= 0; --i) {
        m_manager->_rmShape(m_shapes[i]);
    }
}

void AddAllShapesCommand::redo()
{
    for (GkShape *s : m_shapes) {
        m_manager->_addShape(s, -1);
    }
}

// The list must hold all the shapes the manager has at that moment: redo clears the manager
// without looking at the list, but undo can restore only what is listed.
RemoveAllShapesCommand::RemoveAllShapesCommand(GkMeasureManager *manager,
                                               QList<GkShape *> const &shapes,
                                               QUndoCommand *parent)
    : GkCommand(manager, shapes, parent)
{ }

void RemoveAllShapesCommand::undo()
{
    m_manager->_addAllShapes(m_shapes);
}

void RemoveAllShapesCommand::redo()
{
    m_manager->_rmAllShapes();
}

// The old value is read from the shape here, so the command must be created before the shape is
// changed; otherwise undo would restore the new value. The lock, name, colour, width, style and
// text commands below work the same way, and all of them need a non-null shape.
SetVisibleCommand::SetVisibleCommand(GkMeasureManager *manager,
                                     GkShape *shape,
                                     bool visible,
                                     QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
    , m_old(shape->m_bVisible)
    , m_new(visible)
{ }

void SetVisibleCommand::undo()
{
    m_manager->_setVisible(m_shape, m_old);
}

void SetVisibleCommand::redo()
{
    m_manager->_setVisible(m_shape, m_new);
}

SetLockCommand::SetLockCommand(GkMeasureManager *manager,
                               GkShape *shape,
                               bool lock,
                               QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
    , m_old(shape->m_bLock)
    , m_new(lock)
{ }

void SetLockCommand::undo()
{
    m_manager->_setLock(m_shape, m_old);
}

void SetLockCommand::redo()
{
    m_manager->_setLock(m_shape, m_new);
}

SetNameCommand::SetNameCommand(GkMeasureManager *manager,
                               GkShape *shape,
                               QString const &name,
                               QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
    , m_old(shape->m_name)
    , m_new(name)
{ }

void SetNameCommand::undo()
{
    m_manager->_setName(m_shape, m_old);
}

void SetNameCommand::redo()
{
    m_manager->_setName(m_shape, m_new);
}

SetColorCommand::SetColorCommand(GkMeasureManager *manager,
                                 GkShape *shape,
                                 QColor const &color,
                                 QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
    , m_old(shape->m_color)
    , m_new(color)
{ }

void SetColorCommand::undo()
{
    m_manager->_setColor(m_shape, m_old);
}

void SetColorCommand::redo()
{
    m_manager->_setColor(m_shape, m_new);
}

SetWidthCommand::SetWidthCommand(GkMeasureManager *manager,
                                 GkShape *shape,
                                 int width,
                                 QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
    , m_old(shape->m_iWidth)
    , m_new(width)
{ }

void SetWidthCommand::undo()
{
    m_manager->_setWidth(m_shape, m_old);
}

void SetWidthCommand::redo()
{
    m_manager->_setWidth(m_shape, m_new);
}

SetStyleCommand::SetStyleCommand(GkMeasureManager *manager,
                                 GkShape *shape,
                                 ePenStyle style,
                                 QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
    , m_old(shape->m_eStyle)
    , m_new(style)
{ }

void SetStyleCommand::undo()
{
    m_manager->_setStyle(m_shape, m_old);
}

void SetStyleCommand::redo()
{
    m_manager->_setStyle(m_shape, m_new);
}

SetTextCommand::SetTextCommand(GkMeasureManager *manager,
                               GkShape *shape,
                               QString const &text,
                               QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
    , m_old(shape->getText())
    , m_new(text)
{ }

// The old text came from getText() rather than from a field, so undo writes back whatever that
// call returned at construction.
void SetTextCommand::undo()
{
    m_manager->_setText(m_shape, m_old);
}

void SetTextCommand::redo()
{
    m_manager->_setText(m_shape, m_new);
}

// Unlike the commands above, this one takes the old state from the shape's backup fields, so the
// points may already have been altered when it is created. The backup must have been made before
// the edit began. The new label offset is read from the shape itself and must already be final.
SetPtsCommand::SetPtsCommand(GkMeasureManager *manager,
                             GkShape *shape,
                             QList<QPointF> const &pts,
                             QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
    , m_old(shape->m_backupPts)
    , m_new(pts)
    , m_oldLabelDiff(shape->m_backupLabelDiff)
    , m_newLabelDiff(shape->m_labelDiff)
{ }

void SetPtsCommand::undo()
{
    // Points and label offset are restored as one step, so a single undo brings back both the
    // figure and the place of its label.
    m_manager->_setPts(m_shape, m_old);
    m_manager->_setLabelDiff(m_shape, m_oldLabelDiff);
}

void SetPtsCommand::redo()
{
    m_manager->_setPts(m_shape, m_new);
    m_manager->_setLabelDiff(m_shape, m_newLabelDiff);
}

// The old offset comes from the manager's backup, not from the shape, whose offset may already
// have changed. That backup must still belong to this shape when the command is built, as it is
// copied only here.
SetLabelDiffCommand::SetLabelDiffCommand(GkMeasureManager *manager,
                                         GkShape *shape,
                                         QPointF const &diff,
                                         QUndoCommand *parent)
    : GkCommand(manager, shape, parent)
    , m_old(manager->m_labelDiffBak)
    , m_new(diff)
{ }

void SetLabelDiffCommand::undo()
{
    m_manager->_setLabelDiff(m_shape, m_old);
}

void SetLabelDiffCommand::redo()
{
    m_manager->_setLabelDiff(m_shape, m_new);
}
