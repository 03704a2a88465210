/*
 * Turns key presses, writes from code and edits made by Qt's own menus into text changes, each
 * followed by edited() and then OnChange. Without a mask, QLineEdit does the editing and its
 * textEdited signal leads to those two calls. With a mask, maskedInsert and maskedErase rewrite a
 * text of fixed length, and their return value tells keyPressEvent whether to make the calls. Text
 * written through showText goes in silently, so the caller decides whether the change is
 * announced.
 */
#include "TEdit.h"

#include "TApplication.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

namespace {
// Keys that a masked edit may hand to QLineEdit, because they only move the caret, select or copy.
bool isNavigation(const QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        default:
            return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll);
    }
}

// Characters that the key-press event sees: printable ones, Backspace, Enter and Escape.
bool isKeyPressChar(QChar ch) {
    return ch.isPrint() || ch == QChar(8) || ch == QChar(13) || ch == QChar(27);
}
}  // namespace

TEdit::TEdit(QWidget* parent, const QString& name) : QLineEdit(parent), TControl(this) {
    setObjectName(name);
    setFocusPolicy(Qt::StrongFocus);
    // Changes of the user that do not pass keyPressEvent (context-menu paste, undo, drag).
    connect(this, &QLineEdit::textEdited, this, [this] {
        // textEdited arrives from within Qt's event handling, which an exception must not pass
        // through, so the handlers run in the dispatcher.
        TApplication::dispatch([this] {
            edited();
            fireChange();
        });
    });
}

QString TEdit::Text() const {
    return mask_.isEmpty() ? text() : mask_.extract(text());
}

QString TEdit::shownFor(const QString& value) const {
    return mask_.isEmpty() ? value : mask_.format(value);
}

void TEdit::SetText(const QString& value) {
    // Case conversion comes before the comparison: writing "ab" to an upper-case box that already
    // shows "AB" changes nothing and fires nothing.
    const QString shown = shownFor(applyCase(value));
    if (shown == text())
        return;
    showText(shown);
    edited();
    fireChange();
}

void TEdit::showText(const QString& value) {
    // setText would emit textChanged; with signals blocked, a refresh by code does not look like
    // an edit to connected slots.
    const QSignalBlocker block(this);
    setText(value);
}

void TEdit::SetMaxLength(int length) {
    // Kept besides the validator because typeChar compares against it before inserting.
    maxLength_ = length;
    // A validator limits what the user types and pastes; text written by code is not cut, so a
    // stored value longer than the box is shown whole.
    if (length > 0)
        setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[\\s\\S]{0,%1}").arg(length)), this));
    else
        setValidator(nullptr);
}

void TEdit::SetEditMask(const QString& definition) {
    // The value must be read while the old mask is still in place, since Text() extracts it by
    // mask_; it is then laid into the new mask below.
    const QString value = Text();
    mask_ = definition.isEmpty() ? EditMask() : EditMask(definition);
    // Qt's context menu and drops would change the text without passing maskedInsert and could
    // damage the literals, so a masked box turns both off.
    setContextMenuPolicy(mask_.isEmpty() ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    setDragEnabled(false);
    setAcceptDrops(mask_.isEmpty());
    showText(shownFor(value));
}

QChar TEdit::applyCase(QChar ch) const {
    switch (charCase_) {
        case ecUpperCase:
            return ch.toUpper();
        case ecLowerCase:
            return ch.toLower();
        case ecNormal:
            break;
    }
    return ch;
}

QString TEdit::applyCase(const QString& text) const {
    switch (charCase_) {
        case ecUpperCase:
            // Unlike the single-character form this can lengthen the text: "ß" becomes "SS".
            return text.toUpper();
        case ecLowerCase:
            return text.toLower();
        case ecNormal:
            break;
    }
    return text;
}

void TEdit::fireChange() {
    if (OnChange)
        OnChange(this);
}

// Overwrites one input position and moves the caret beyond it and the literals that follow. With a
// literal at position 2, a character typed at 1 leaves the caret at 3. Selected positions are
// blanked first, and they stay blank even when the new character is then refused. Returns whether
// the text changed, so retyping the same character advances the caret but returns false.
bool TEdit::maskedInsert(QChar ch) {
    QString shown = text();
    const int length = mask_.length();
    // The loops index shown by mask position, so a text of another length is replaced by the empty
    // mask first.
    if (shown.size() != length)
        shown = mask_.format(QString());
    int pos = hasSelectedText() ? selectionStart() : cursorPosition();
    bool changed = false;
    if (hasSelectedText()) {
        const int end = selectionStart() + int(selectedText().size());
        for (int p = selectionStart(); p < end && p < length; ++p)
            if (!mask_.isLiteral(p) && shown[p] != mask_.blank()) {
                shown[p] = mask_.blank();
                changed = true;
            }
    }
    while (pos < length && mask_.isLiteral(pos)) ++pos;
    int next = pos;
    if (pos < length && mask_.accepts(pos, ch)) {
        const QChar converted = mask_.convert(pos, applyCase(ch));
        if (shown[pos] != converted) {
            shown[pos] = converted;
            changed = true;
        }
        next = pos + 1;
        while (next < length && mask_.isLiteral(next)) ++next;
    } else if (!changed) {
        return false;  // refused: the position does not take that character
    }
    if (changed)
        showText(shown);
    // setText puts the caret at the end, so it has to be placed after showText.
    setCursorPosition(next);
    return changed;
}

// Blanks positions instead of removing characters, so what follows keeps its place. Backspace
// skips literals to the left and takes the caret along: with a literal at 2 and the caret at 3, it
// clears position 1 and stops there. Delete skips literals to the right and leaves the caret where
// it was. A selection overrides the direction, and the caret goes to its start.
bool TEdit::maskedErase(bool backwards) {
    QString shown = text();
    const int length = mask_.length();
    bool changed = false;
    int cursor = cursorPosition();
    if (hasSelectedText()) {
        const int start = selectionStart();
        const int end = start + int(selectedText().size());
        for (int p = start; p < end && p < length; ++p)
            if (!mask_.isLiteral(p) && shown[p] != mask_.blank()) {
                shown[p] = mask_.blank();
                changed = true;
            }
        cursor = start;
    } else if (backwards) {
        int p = cursor - 1;
        while (p >= 0 && mask_.isLiteral(p)) --p;
        if (p < 0)
            return false;
        changed = shown[p] != mask_.blank();
        shown[p] = mask_.blank();
        cursor = p;
    } else {
        int p = cursor;
        while (p < length && mask_.isLiteral(p)) ++p;
        if (p >= length)
            return false;
        changed = shown[p] != mask_.blank();
        shown[p] = mask_.blank();
    }
    if (changed)
        showText(shown);
    setCursorPosition(cursor);
    return changed;
}

bool TEdit::typeChar(QChar ch) {
    if (!mask_.isEmpty())
        return maskedInsert(ch);
    const QString before = text();
    // TypeText calls edited() and fireChange() itself when this returns true, so the signals of
    // insert() are held back.
    const QSignalBlocker block(this);
    // Selected characters are about to be replaced and do not count: with a limit of 5, five
    // characters of which two are selected count as 3, and the new one goes in.
    if (maxLength_ > 0 && before.size() - selectedText().size() >= maxLength_)
        return false;
    insert(QString(applyCase(ch)));
    return text() != before;
}

void TEdit::TypeText(const QString& value) {
    for (QChar ch : value) {
        // Tested for each character, because a handler may make the box read-only halfway through
        // the text.
        if (isReadOnly())
            return;
        if (OnKeyPress)
            OnKeyPress(this, ch);
        // The handler sees control characters too, but only printable ones are inserted.
        if (ch.isNull() || !ch.isPrint())
            continue;
        if (typeChar(ch)) {
            edited();
            fireChange();
        }
    }
}

void TEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // A character typed with Ctrl, Alt or Meta is a command, so OnKeyPress does not see it.
    const bool plainChar =
        typed.size() == 1 && isKeyPressChar(typed[0]) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QChar key = plainChar ? typed[0] : QChar();
    if (plainChar && OnKeyPress) {
        if (!TApplication::dispatch([&] { OnKeyPress(this, key); }) || key.isNull()) {
            event->accept();  // swallowed (or the handler failed)
            return;
        }
    }
    if (mask_.isEmpty()) {
        if (plainChar && key != typed[0]) {
            // The handler replaced the character: the replacement goes in instead.
            if (key == QChar(8)) {
                // Qt erases by key code, not by text, so a Backspace from the handler needs a real
                // Backspace event.
                QKeyEvent replaced(event->type(), Qt::Key_Backspace, Qt::NoModifier, QString(key));
                QLineEdit::keyPressEvent(&replaced);
            } else if (key.isPrint()) {
                QKeyEvent replaced(event->type(), Qt::Key_unknown,
                                   event->modifiers() & Qt::ShiftModifier, QString(applyCase(key)));
                QLineEdit::keyPressEvent(&replaced);
            }
            // A replacement that is neither Backspace nor printable, such as Enter, inserts
            // nothing.
            return;
        }
        if (plainChar && key.isPrint() && charCase_ != ecNormal && applyCase(key) != key) {
            // Sent on as a key event, not inserted directly, so the validator and textEdited work
            // as for any typed key.
            QKeyEvent converted(event->type(), event->key(), event->modifiers(),
                                QString(applyCase(key)));
            QLineEdit::keyPressEvent(&converted);
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }

    // Masked edit: this class edits the text itself, position by position.
    bool changed = false;
    if (event->matches(QKeySequence::Paste)) {
        // Refused characters are skipped and the rest still go in. The whole paste ends in a
        // single edited() and OnChange below.
        for (QChar ch : QApplication::clipboard()->text()) changed |= maskedInsert(ch);
    } else if (event->matches(QKeySequence::Cut)) {
        copy();
        changed = maskedErase(false);
    } else if (plainChar && key == QChar(8)) {
        // Tests key and not the event, so a Backspace substituted by OnKeyPress erases too.
        changed = maskedErase(true);
    } else if (event->key() == Qt::Key_Delete) {
        changed = maskedErase(false);
    } else if (plainChar && key.isPrint()) {
        changed = maskedInsert(key);
    } else if (isNavigation(event) || event->key() == Qt::Key_Return ||
               event->key() == Qt::Key_Enter) {
        QLineEdit::keyPressEvent(event);
        return;
    } else {
        // An ignored key goes on to the parent widget, which is how Escape gets past a masked box.
        event->ignore();  // no other editing key changes a masked text
        return;
    }
    event->accept();
    if (changed)
        TApplication::dispatch([this] {
            edited();
            fireChange();
        });
}

void TEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // Entering the box selects its text so typing replaces it (not for a mouse click, which
    // places the cursor).
    if (event->reason() != Qt::MouseFocusReason)
        selectAll();
    else
        caretToFirstOpenPosition();
}

int TEdit::firstOpenPosition() const {
    const QString shown = text();
    const int length = mask_.length();
    // Positions beyond the end of the shown text count as open too.
    for (int p = 0; p < length; ++p)
        if (!mask_.isLiteral(p) && (p >= shown.size() || shown[p] == mask_.blank()))
            return p;
    return length;
}

void TEdit::caretToFirstOpenPosition() {
    if (mask_.isEmpty() || hasSelectedText())
        return;
    const int open = firstOpenPosition();
    // The caret only ever moves left. With the first gap at 2, a click at 4 goes back to 2 and a
    // click at 1 stays; in a filled mask every click stays.
    if (open < mask_.length() && cursorPosition() > open)
        setCursorPosition(open);
}

void TEdit::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    // A click past what is typed puts the caret where typing goes in, not among the blanks.
    caretToFirstOpenPosition();
}

void TEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    // Releasing the button outside the box, as at the end of a selecting drag, is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        OnClick)
        TApplication::dispatch([this] { OnClick(this); });
}
