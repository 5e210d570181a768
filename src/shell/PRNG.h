#pragma once
// TPassForm: the passphrase dialog "Jendela Passphrase", and the keeper of the
// program's one keystream generator.
//
// The hide and reveal commands call AskPassphrase, which empties both fields,
// disables OK and runs the dialog modally; OK is enabled while both entries
// are equal in the loose sense of PassphraseConfirmed (blanks at the ends
// ignored, a-z against A-Z), judged again on every change of either field and
// on every key release in Edit2 (so two empty fields can be confirmed). Neither
// Enter nor Esc presses a button, so a passphrase is never confirmed by a
// stray key. The key always comes from Edit1 exactly as typed (its UTF-8
// bytes): init_PRNG reads it there, after the dialog has closed with OK.
// The generator runs between init_PRNG and Close_PRNG within one command;
// ForgetPassphrase empties the fields (and their undo history) once a command
// no longer needs them, so the hidden dialog does not keep the passphrase;
// init_PRNG and GuardedPassphrase wipe their own copies of the bytes. Copies that Qt's text fields
// made while it was typed are freed without being wiped.
//
// One instance, PassForm, created at program start and hidden until a command
// shows it.

#include "keys/PRNG.h"
#include "seal/GuardedBytes.h"
#include "platform/qt/ModalForm.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace korvanta {

class TPassForm : public qt::TModalForm {
    Q_OBJECT
public:
    explicit TPassForm(QWidget* parent = nullptr);
    ~TPassForm() override;

    // Empties both fields, disables OK and shows the dialog modally; true when
    // it closed with OK (Button1), false for Cancel (Button2) or the close box.
    bool AskPassphrase();

    // Re-evaluates the OK rule: UpdateOk runs on every change of Edit1 or
    // Edit2, Edit2KeyUp on every key release in Edit2.
    void Edit2KeyUp();
    void UpdateOk();

    // Keystream of the passphrase now in Edit1 (see keys/PRNG.h).
    void init_PRNG();
    void Next_Random(TKeystreamBlock& block) { keystream_.Next_Random(block); }
    void Close_PRNG() { keystream_.Close_PRNG(); }
    TKeystream& Keystream() { return keystream_; }
    // The passphrase now in Edit1 (its UTF-8 bytes) in guarded memory, for
    // sealing and opening sealed records; the ordinary copy made on the way
    // is wiped.
    TGuardedBytes GuardedPassphrase() const;

    // Empties both fields; their text is the passphrase.
    void ForgetPassphrase();

    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label2;
    QLineEdit* Edit2;
    QPushButton* Button1;
    QPushButton* Button2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TKeystream keystream_;
};

// Program-wide instance, created at program start.
extern TPassForm* PassForm;

}  // namespace korvanta
