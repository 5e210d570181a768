#pragma once
// TPerihalForm: the About box "Perihal Program", naming the program and what
// it does. One instance, PerihalForm, is created at program start and shown
// modally by the frame's "&Perihal"; nothing in it changes at run time.

#include "platform/qt/ModalForm.h"

class QFrame;
class QLabel;
class QPushButton;

namespace korvanta {

class TPerihalForm : public qt::TModalForm {
    Q_OBJECT
public:
    explicit TPerihalForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label6;
    QFrame* Panel1;
    QPushButton* Button1;

    void Button1Click();
};

extern TPerihalForm* PerihalForm;

}  // namespace korvanta
