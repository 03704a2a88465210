#pragma once

#include "EditMask.h"
#include "TControl.h"

#include <QChar>
#include <QLineEdit>
#include <functional>

enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

// An edit box (TEdit / TMaskEdit).
//
// Text: Text() and SetText(). SetText from code fires OnChange directly when the text really
// changes (a handler's exception reaches the caller); typing fires it through the dispatcher.
// OnKeyPress runs for each typed character before it goes in: the handler may replace the
// character, a null QChar swallows it. MaxLength limits plain edits; CharCase converts typed
// and written text.
//
// Edit mask (SetEditMask("99;0; ")): the box shows the mask with blanks in unfilled positions
// and literals in place; typing overwrites the input positions and skips the literals; a
// character the position does not accept is refused. Text() is the extracted value: with
// save-literals 0 only the typed characters, the empty text when nothing is typed. SetText takes
// a value in the same form and lays it into the mask. EditText() is what the box shows.
class TEdit : public QLineEdit, public TControl {
    Q_OBJECT
public:
    using KeyPressEvent = std::function<void(QObject* sender, QChar& key)>;

    explicit TEdit(QWidget* parent = nullptr, const QString& name = {});

    virtual QString Text() const;
    virtual void SetText(const QString& text);
    QString EditText() const { return text(); }

    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length);  // 0: no limit
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase charCase) { charCase_ = charCase; }
    const EditMask& Mask() const { return mask_; }
    void SetEditMask(const QString& mask);  // the empty text removes the mask
    bool ReadOnly() const { return isReadOnly(); }
    virtual void SetReadOnly(bool on) { setReadOnly(on); }

    void Clear() { SetText(QString()); }
    void SelectAll() { selectAll(); }

    bool IsInput() const override { return true; }

    // Types text as the user would (OnKeyPress per character, then OnChange), for tests and
    // paste. Runs the handlers directly: exceptions reach the caller.
    void TypeText(const QString& text);

    NotifyEvent OnChange;
    NotifyEvent OnClick;
    KeyPressEvent OnKeyPress;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // Puts a text into the box without events (data-aware controls refresh through it).
    void showText(const QString& text);
    // The text changed by typing or by SetText (not by showText); runs before OnChange.
    virtual void edited() {}
    void fireChange();

private:
    bool typeChar(QChar ch);  // returns whether the text changed
    // The first position of the mask that is still blank (its length when none is).
    int firstOpenPosition() const;
    void caretToFirstOpenPosition();
    bool maskedInsert(QChar ch);
    bool maskedErase(bool backwards);
    QChar applyCase(QChar ch) const;
    QString applyCase(const QString& text) const;
    QString shownFor(const QString& value) const;

    EditMask mask_;
    int maxLength_ = 0;
    TEditCharCase charCase_ = ecNormal;
};
