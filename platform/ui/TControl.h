#pragma once

#include <QColor>
#include <QString>
#include <functional>

class QObject;
class QWidget;
class TForm;

// Background colours the screens use by name.
enum TColor { clWindow, clInfoBk, clBtnFace };

// Placement inside the parent container (see TAlignLayout).
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// What every control of this platform has besides its Qt widget: a name, enter and exit events
// run by the form's focus manager, the Get/Set accessors the screens use, a tag, a hint and
// a tab order. Mixed into each control class next to its Qt base:
//     class TEdit : public QLineEdit, public TControl
//
// Focus: SetFocus() asks the form's focus manager to move the logical focus here, running the
// exit and enter events of design order (exceptions of the handlers propagate to the caller).
// Focused() tells whether this control is the form's current control. Controls outside a form
// fall back to the plain Qt focus.
class TControl {
public:
    using NotifyEvent = std::function<void(QObject* sender)>;

    explicit TControl(QWidget* self);
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    QWidget* Widget() const { return self_; }
    QString Name() const;
    void SetName(const QString& name);  // the objectName

    bool Enabled() const;  // the control's own flag (a disabled container still leaves it true)
    void SetEnabled(bool on);
    bool Visible() const;  // the control's own flag (a hidden container still leaves it true)
    void SetVisible(bool on);
    bool Showing() const;  // really visible on screen

    void SetFocus();
    bool Focused() const;
    // Enabled and visible up to its form (a control on a hidden page cannot take the focus).
    bool CanFocus() const;

    // Tab stop: whether Tab lands here. Tab order: position among the siblings of the parent.
    bool TabStop() const;
    void SetTabStop(bool on);
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int order) { tabOrder_ = order; }

    QString Hint() const;
    void SetHint(const QString& hint);  // shown as the tool tip on hover

    int Tag = 0;

    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);  // installs a TAlignLayout on the parent when needed

    void SetColor(TColor color);
    void SetFontBold(bool bold);

    // The form this control lives on, or nullptr.
    TForm* Form() const;

    // Run by the focus manager: the control takes (enter) or loses (exit) the logical focus.
    // Containers receive them too when the focus enters or leaves them.
    NotifyEvent OnEnter;
    NotifyEvent OnExit;

    // Data-aware inputs write their pending text into their field; run by the focus manager
    // before OnExit and by the record set before it posts. A no-op for other controls.
    virtual void UpdateRecord() {}

    // Whether the control is an input or a button that SetChildEnabled switches.
    virtual bool IsInput() const { return false; }

    // The control behind a widget (the widget itself or an ancestor), or nullptr.
    static TControl* of(QWidget* widget);

    // Whether the control has the focus (Qt's or its form's logical focus).
    bool ShowsFocus() const;
    // Draws a frame of the highlight colour around a focused control whose style shows no
    // focus of its own (combo boxes and check boxes on coloured backgrounds).
    void PaintFocusFrame() const;

private:
    QWidget* self_;
    int tabOrder_ = -1;
    TAlign align_ = alNone;
};
