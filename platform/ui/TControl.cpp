/*
 * Implements the shared control behaviour on top of the widget passed in as self_, which must stay
 * valid as long as these methods are used. Focus calls first look up the form and go to its focus
 * manager, and use plain Qt focus when there is no form. Most other accessors pass straight to the
 * widget, so Qt holds that state; the alignment is kept here and also handed to the parent's
 * layout.
 */
#include "TControl.h"

#include "TAlignLayout.h"
#include "TFocusManager.h"
#include "TForm.h"

#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QWidget>

TControl::TControl(QWidget* self) : self_(self) {}

TControl::~TControl() = default;

QString TControl::Name() const {
    return self_->objectName();
}

void TControl::SetName(const QString& name) {
    self_->setObjectName(name);
}

bool TControl::Enabled() const {
    // isEnabled() would also be false under a disabled parent; this attribute is set only when the
    // widget itself was disabled.
    return !self_->testAttribute(Qt::WA_ForceDisabled);
}

void TControl::SetEnabled(bool on) {
    self_->setEnabled(on);
}

bool TControl::Visible() const {
    // Qt marks a new child widget hidden until it is shown, so hidden counts only after an
    // explicit show or hide. A control nobody has touched therefore reports true.
    return !self_->testAttribute(Qt::WA_WState_ExplicitShowHide) || !self_->isHidden();
}

void TControl::SetVisible(bool on) {
    self_->setVisible(on);
}

bool TControl::Showing() const {
    return self_->isVisible();
}

void TControl::SetFocus() {
    if (TForm* form = Form())
        form->FocusManager().codeMoveTo(self_);
    else
        self_->setFocus(Qt::OtherFocusReason);
}

bool TControl::Focused() const {
    if (TForm* form = Form())
        return form->FocusManager().Current() == self_;
    return self_->hasFocus();
}

bool TControl::CanFocus() const {
    if (TForm* form = Form())
        return form->FocusManager().canTakeFocus(self_);
    return self_->isEnabled() && self_->isVisible();
}

bool TControl::TabStop() const {
    return (self_->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

void TControl::SetTabStop(bool on) {
    if (self_->focusPolicy() == Qt::NoFocus)
        return;  // controls that never take the focus stay so
    // StrongFocus includes the Tab bit and ClickFocus does not, so a control taken out of the Tab
    // sequence can still be focused with the mouse.
    self_->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

QString TControl::Hint() const {
    return self_->toolTip();
}

void TControl::SetHint(const QString& hint) {
    self_->setToolTip(hint);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    self_->setGeometry(left, top, width, height);
}

int TControl::Left() const {
    return self_->x();
}
int TControl::Top() const {
    return self_->y();
}
int TControl::Width() const {
    return self_->width();
}
int TControl::Height() const {
    return self_->height();
}
void TControl::SetLeft(int left) {
    self_->move(left, self_->y());
}
void TControl::SetTop(int top) {
    self_->move(self_->x(), top);
}
void TControl::SetWidth(int width) {
    self_->resize(width, self_->height());
}
void TControl::SetHeight(int height) {
    self_->resize(self_->width(), height);
}

void TControl::SetAlign(TAlign align) {
    align_ = align;
    // Without a parent the value is only stored, and no layout is created.
    if (QWidget* parent = self_->parentWidget())
        TAlignLayout::on(parent)->setAlign(self_, align);
}

void TControl::SetColor(TColor color) {
    QPalette palette = self_->palette();
    QColor background;
    switch (color) {
        case clWindow:
            background = QPalette().color(QPalette::Base);
            break;
        case clInfoBk:
            background = QColor(255, 255, 225);  // the classic info-background yellow
            break;
        case clBtnFace:
            background = QPalette().color(QPalette::Button);
            break;
    }
    // Both roles are set in all three groups, so the colour stays the same when the window goes
    // inactive or the control is disabled, whichever of the two roles the widget paints with.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, background);
        palette.setColor(group, QPalette::Window, background);
    }
    self_->setPalette(palette);
    self_->setAutoFillBackground(true);
}

bool TControl::ShowsFocus() const {
    return self_->hasFocus() || Focused();
}

void TControl::PaintFocusFrame() const {
    if (!ShowsFocus())
        return;
    QPainter painter(self_);
    QPen pen(self_->palette().color(QPalette::Active, QPalette::Highlight));
    pen.setWidth(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel pen is centred on the outline, so the inset of 1 keeps it inside the widget: a
    // 100 x 20 control gets a 98 x 18 rectangle at (1, 1).
    painter.drawRect(self_->rect().adjusted(1, 1, -1, -1));
}

void TControl::SetFontBold(bool bold) {
    QFont font = self_->font();
    font.setBold(bold);
    self_->setFont(font);
}

TForm* TControl::Form() const {
    return TForm::of(self_);
}

TControl* TControl::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        // A cross-cast, since QWidget and TControl are unrelated bases; it yields null for plain
        // Qt widgets and the walk goes on to the parent.
        if (auto* control = dynamic_cast<TControl*>(w))
            return control;
        // The window itself is tested before stopping, so the search does not run on into the
        // owner of a dialog.
        if (w->isWindow())
            break;
    }
    return nullptr;
}
