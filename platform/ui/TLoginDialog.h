#pragma once

#include "DialogService.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The login dialog (frmLogin): "Usuário" (edtUsuario) and "Senha" (edtSenha, typed without
// echo), a message line above them, "Entrar" (btnEntrar) and "Cancelar". Entrar stays disabled
// while either box is empty.
class TLoginDialog : public QDialog {
    Q_OBJECT
public:
    TLoginDialog(const QString& message, const QString& user, QWidget* parent);
    ~TLoginDialog() override;

    // What was typed; the password box is emptied, so the text lives only in the answer.
    TLoginCredentials takeCredentials();

private:
    QLabel* message_;
    QLineEdit* user_;
    QLineEdit* password_;
    QPushButton* enter_;
};
