#include "shell/PRNG.h"

#include <QByteArray>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/Wipe.h"

namespace korvanta {

TPassForm* PassForm = nullptr;

namespace {

std::string_view bytesOf(const QByteArray& text)
{
    return {text.constData(), static_cast<std::size_t>(text.size())};
}

}  // namespace

TPassForm::TPassForm(QWidget* parent)
    : qt::TModalForm(parent),
      Label1(new QLabel(QStringLiteral("Passphrase"), this)),
      Edit1(new QLineEdit(this)),
      Label2(new QLabel(QStringLiteral("Konfirmasi "), this)),
      Edit2(new QLineEdit(this)),
      Button1(new QPushButton(QStringLiteral("OK"), this)),
      Button2(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("PassForm"));
    setWindowTitle(QStringLiteral("Jendela Passphrase"));
    // A fixed dialog border: no resizing, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2->setObjectName(QStringLiteral("Button2"));

    for (QLineEdit* edit : {Edit1, Edit2}) {
        edit->setEchoMode(QLineEdit::Password);
        // Every character shows as "*", whatever mask the style would pick.
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    }
    // No default button: Enter in a field must not confirm a passphrase.
    for (QPushButton* button : {Button1, Button2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    Button1->setEnabled(false);

    qt::PlaceAt(*Label1, 16, 24);
    qt::PlaceAt(*Label2, 16, 56);
    // The edits start at 112 unless a label is wider in this font.
    const int editLeft = std::max(112, std::max(Label1->geometry().right(), Label2->geometry().right()) + 8);
    qt::PlaceAt(*Edit1, editLeft, 16, 201, 21);
    qt::PlaceAt(*Edit2, editLeft, 48, 201, 21);
    const int buttonLeft = editLeft + (336 - 112);
    qt::PlaceAt(*Button1, buttonLeft, 16, 75, 25);
    qt::PlaceAt(*Button2, buttonLeft, 48, 75, 25);
    // Client area 433 x 88 as designed, wider only if the controls need it.
    SetDesignOuterSize(QSize(433, 88) + qt::kDesignFrame);
    setFixedSize(size());

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Button1);
    setTabOrder(Button1, Button2);

    Edit2->installEventFilter(this);
    // Every change of either field, typed, pasted or dropped, re-evaluates
    // OK, so a confirmation that no longer matches can never be accepted.
    connect(Edit1, &QLineEdit::textChanged, this, &TPassForm::UpdateOk);
    connect(Edit2, &QLineEdit::textChanged, this, &TPassForm::UpdateOk);
    connect(Button1, &QPushButton::clicked, this, [this] { SetModalResult(qt::mrOk); });
    connect(Button2, &QPushButton::clicked, this, [this] { SetModalResult(qt::mrCancel); });
}

TPassForm::~TPassForm() = default;

bool TPassForm::AskPassphrase()
{
    // Disabled after emptying: two empty fields agree, yet OK starts off.
    Edit1->clear();
    Edit2->clear();
    Button1->setEnabled(false);
    Edit1->setFocus();
    return ShowModal() == qt::mrOk;
}

void TPassForm::Edit2KeyUp() { UpdateOk(); }

void TPassForm::UpdateOk()
{
    Button1->setEnabled(PassphraseConfirmed(bytesOf(Edit1->text().toUtf8()), bytesOf(Edit2->text().toUtf8())));
}

void TPassForm::init_PRNG()
{
    QByteArray passphrase = Edit1->text().toUtf8();
    keystream_.init_PRNG(bytesOf(passphrase));
    SecureZero(passphrase.data(), static_cast<std::size_t>(passphrase.size()));
}

TGuardedBytes TPassForm::GuardedPassphrase() const
{
    QByteArray passphrase = Edit1->text().toUtf8();
    TGuardedBytes guarded = TGuardedBytes::CopyOf(bytesOf(passphrase));
    SecureZero(passphrase.data(), static_cast<std::size_t>(passphrase.size()));
    return guarded;
}

void TPassForm::ForgetPassphrase()
{
    // clear() also drops the fields' undo history, which holds the text too.
    Edit1->clear();
    Edit2->clear();
    Button1->setEnabled(false);
}

bool TPassForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit2 && event->type() == QEvent::KeyRelease) Edit2KeyUp();
    return qt::TModalForm::eventFilter(watched, event);
}

void TPassForm::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->accept();
        return;
    default:
        qt::TModalForm::keyPressEvent(event);
    }
}

}  // namespace korvanta
