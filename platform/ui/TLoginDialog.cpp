/*
 * Asks for a user name and a password and hands them over once. The constructor builds the boxes
 * and ties the enter button to their content. After the dialog is accepted the caller fetches the
 * values with takeCredentials, which empties the password box, so a second call returns an empty
 * password.
 */
#include "TLoginDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TLoginDialog::TLoginDialog(const QString& message, const QString& user, QWidget* parent)
    : QDialog(parent),
      message_(new QLabel(message, this)),
      user_(new QLineEdit(user, this)),
      password_(new QLineEdit(this)),
      enter_(new QPushButton(QStringLiteral("Entrar"), this)) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Entrar no sistema"));
    message_->setObjectName(QStringLiteral("lblMensagem"));
    message_->setWordWrap(true);
    message_->setVisible(!message.isEmpty());
    user_->setObjectName(QStringLiteral("edtUsuario"));
    user_->setMaxLength(40);
    password_->setObjectName(QStringLiteral("edtSenha"));
    password_->setEchoMode(QLineEdit::Password);
    enter_->setObjectName(QStringLiteral("btnEntrar"));
    enter_->setDefault(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Usuário"), user_);
    form->addRow(QStringLiteral("Senha"), password_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(enter_, QDialogButtonBox::AcceptRole);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Only the name is trimmed: two spaces keep the button disabled as a name but count as a
    // password.
    const auto filled = [this] {
        enter_->setEnabled(!user_->text().trimmed().isEmpty() && !password_->text().isEmpty());
    };
    connect(user_, &QLineEdit::textChanged, this, filled);
    connect(password_, &QLineEdit::textChanged, this, filled);
    // The constructor's user name was set before the connections existed, so the first check is
    // run by hand.
    filled();
    (user.isEmpty() ? user_ : password_)->setFocus();
}

// Covers a dialog that ends without takeCredentials, for example by Cancelar. The child widgets
// still exist in this body, so the textChanged that clear may emit finds them alive.
TLoginDialog::~TLoginDialog() {
    password_->clear();
}

TLoginCredentials TLoginDialog::takeCredentials() {
    // Must be read before the clear below.
    TLoginCredentials credentials{user_->text().trimmed(), password_->text().toUtf8()};
    password_->clear();
    return credentials;
}
