#pragma once
// TModalForm: base of the program's modal dialogs (passphrase, revealed data,
// properties, About). ShowModal() runs the form's modal loop and returns its
// modal result: mrOk, mrCancel, or whatever a handler set with
// SetModalResult(); closing the form from its title bar gives mrCancel.
// Each showing puts the form on its screen (centred unless CentreOnScreen is
// false, and never reaching past an edge) and starts with the focus on the
// first control of the tab order.
// Under DialogDriver the test's scripted action runs once the form is up, so
// tests work the real controls; without a script the form is rejected at once.
//
// Design sizes are given as the outer size of a classic window frame; the
// client area is that minus the frame (kDesignFrame), and SetDesignOuterSize()
// grows it where this system's fonts need more room than the design gave.

#include <QDialog>
#include <QSize>

#include "platform/qt/MessageDlg.h"

namespace korvanta::qt {

// Border and caption of the classic frame that design outer sizes include.
inline constexpr QSize kDesignFrame{8, 27};

class TModalForm : public QDialog {
    Q_OBJECT
public:
    explicit TModalForm(QWidget* parent = nullptr);

    int ShowModal();
    // Ends the modal loop with this result (mrNone does nothing).
    void SetModalResult(int result);
    int ModalResult() const { return modalResult_; }

    // Place the form centred on the screen each time it is shown.
    bool CentreOnScreen = true;

    // Client size for a design outer size, never smaller than what the
    // children need (their geometry plus the design margin to the right and
    // bottom edge).
    void SetDesignOuterSize(QSize outer);

protected:
    void done(int result) override;

private:
    void focusFirstControl();

    int modalResult_ = mrNone;
};

// Puts a top-level widget in the middle of the screen it is on (within it).
void CentreOnScreen(QWidget& window);
// Moves a top-level widget back onto its screen's available area where its
// position would put part of it beyond an edge (a fixed design position on a
// small or scaled screen); one larger than the area keeps its top-left corner
// in view.
void ClampToScreen(QWidget& window);

// Moves a label-like child to (x, y) at its natural size, so no text is cut.
void PlaceAt(QWidget& child, int x, int y);
// Moves a child to (x, y) and sizes it to at least (w, h) and its size hint.
void PlaceAt(QWidget& child, int x, int y, int w, int h);

}  // namespace korvanta::qt
