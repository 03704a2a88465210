/*
 * Separates silent selection from selection that runs OnChange. Code goes through SetItemIndex,
 * which selects with choose and then fires; a user's pick arrives in onActivated after Qt has
 * already changed the index, so last_ holds the earlier choice for comparison and rollback.
 */
#include "TComboBox.h"

#include "TApplication.h"

#include <QSignalBlocker>

TComboBox::TComboBox(QWidget* parent, const QString& name) : QComboBox(parent), TControl(this) {
    setObjectName(name);
    setEditable(false);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QComboBox::activated, this, &TComboBox::onActivated);
}

void TComboBox::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    PaintFocusFrame();
}

QStringList TComboBox::Items() const {
    QStringList items;
    for (int i = 0; i < count(); ++i) items << itemText(i);
    return items;
}

void TComboBox::SetItems(const QStringList& items) {
    const QSignalBlocker block(this);
    clear();
    addItems(items);
    // Qt selects the first item when items are added to an empty combo; this undoes that.
    setCurrentIndex(-1);
    last_ = -1;
}

void TComboBox::choose(int index) {
    const QSignalBlocker block(this);
    setCurrentIndex(index);
    last_ = currentIndex();
}

void TComboBox::SetItemIndex(int index) {
    if (index < -1 || index >= count())
        index = -1;
    if (index == currentIndex())
        return;
    choose(index);
    fireChange();
}

void TComboBox::SetText(const QString& text) {
    // findText gives -1 when nothing matches, which clears the choice.
    SetItemIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

bool TComboBox::acceptUserChoice(int /*index*/) {
    return true;
}

void TComboBox::fireChange() {
    if (OnChange)
        OnChange(this);
}

void TComboBox::onActivated(int index) {
    if (index == last_)
        return;
    if (!acceptUserChoice(index)) {
        choose(last_);  // refused: the previous choice comes back
        return;
    }
    // Recorded before the handlers run, so an exception in them does not roll the choice back.
    last_ = index;
    TApplication::dispatch([this] {
        afterUserChoice();
        fireChange();
    });
}
