#include "shell/Startup.h"

#include "shell/Image.h"
#include "shell/Main.h"
#include "shell/Operation.h"
#include "shell/PRNG.h"
#include "shell/Perihal.h"
#include "shell/Properti.h"

namespace korvanta {

void CreateForms()
{
    // The order is the program's: MForm first, so it is the main window.
    MForm = new TMForm;
    ImageProcess = new TImageProcess(MForm);
    OperationForm = new TOperationForm(MForm);
    PerihalForm = new TPerihalForm(MForm);
    PassForm = new TPassForm(MForm);
    PropertiForm = new TPropertiForm(MForm);
}

void DestroyForms()
{
    delete PropertiForm;
    PropertiForm = nullptr;
    delete PassForm;
    PassForm = nullptr;
    delete PerihalForm;
    PerihalForm = nullptr;
    delete OperationForm;
    OperationForm = nullptr;
    delete ImageProcess;
    ImageProcess = nullptr;
    delete MForm;
    MForm = nullptr;
}

}  // namespace korvanta
