/*
 * Connects a Qt tool button to OnClick: a user's click goes through TApplication::dispatch, while
 * Click() called from code lets exceptions reach its caller.
 */
#include "TButtonFlat.h"

#include "TApplication.h"

TButtonFlat::TButtonFlat(QWidget* parent, const QString& name)
    : QToolButton(parent), TControl(this) {
    setObjectName(name);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);  // clicking a tool button leaves the focus where it is
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(this, &QToolButton::clicked, this,
            [this] { TApplication::dispatch([this] { Click(); }); });
}

void TButtonFlat::Click() {
    if (OnClick)
        OnClick(this);
}

void TButtonFlat::SetGlyph(const QIcon& icon) {
    setIcon(icon);
    // Text shows only when there is a caption and the icon is null; a button with neither stays
    // icon-only.
    setToolButtonStyle(text().isEmpty() || !icon.isNull() ? Qt::ToolButtonIconOnly
                                                          : Qt::ToolButtonTextOnly);
}

void TButtonFlat::SetCaption(const QString& caption) {
    setText(caption);
    setToolButtonStyle(icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
}
