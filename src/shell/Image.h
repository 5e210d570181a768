#pragma once
// TImageProcess: the window "Image Process", which keeps the colour-depth
// preparation (TImageProcessEngine) that the hide command applies to its
// working bitmap before the record is laid in. The window itself is a test
// bench: it stays hidden, nothing in the program shows it; its "Button2"
// loads a picture into Image1 and shows it prepared for hiding in Image2.
//
// One instance, ImageProcess, created at program start.

#include <QWidget>

#include <memory>

#include "engine/Image.h"

class QPushButton;

namespace korvanta {

namespace qt {
class TImage;
class TOpenDialog;
}  // namespace qt

class TImageProcess : public QWidget {
    Q_OBJECT
public:
    explicit TImageProcess(QWidget* parent = nullptr);
    ~TImageProcess() override;

    // Prepares bitmap for hiding, reporting through MForm's gauge and status text.
    void ConvertForHiding(TBitmap& bitmap);
    TImageProcessEngine& Engine() { return engine_; }

    void ExitClick();
    void Button2Click();

    qt::TImage* Image1;
    qt::TImage* Image2;
    QPushButton* Exit;
    QPushButton* Button2;
    std::unique_ptr<qt::TOpenDialog> OpenDialog1;

private:
    TImageProcessEngine engine_;
};

extern TImageProcess* ImageProcess;

}  // namespace korvanta
