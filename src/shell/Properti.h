#pragma once
// TPropertiForm: the dialog "Properti Citra" with five facts about one
// picture: width, height, colour depth, the memory its pixel data takes and
// the bytes it can carry. One instance, PropertiForm, is created at program
// start and reused; ShowFor() fills its value labels (which keep their texts
// between uses) and shows it modally. "&Bantuan" opens help context 21.

#include "platform/qt/ModalForm.h"

class QLabel;
class QPushButton;

namespace korvanta {

class TBitmap;

class TPropertiForm : public qt::TModalForm {
    Q_OBJECT
public:
    explicit TPropertiForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

    // Fills the value labels for the picture.
    void Fill(const TBitmap& bitmap);
    // Fills and shows modally; returns when the dialog has closed.
    void ShowFor(const TBitmap& bitmap);

    void BitBtn1Click();
    void BitBtn2Click();

    static constexpr int kHelpContext = 21;

private:
    void layoutValues();
};

extern TPropertiForm* PropertiForm;

}  // namespace korvanta
